// The child of the process runner tests. First argument: what to do.
//   eco                      copy standard input to standard output until it ends
//   error <texto> <codigo>   write texto to standard error and exit with codigo
//   dormir <ms> [archivo]    write the process id to archivo, sleep, then exit 0
//   grande <bytes>           write bytes to standard output and as many to standard error,
//                            alternating 4 KB blocks, "o" and "e"
//   directorio               write the working folder
//   argumentos ...           write each further argument on its own line
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) return 64;
    const std::string modo = argv[1];
    if (modo == "eco") {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, stdout);
        return 0;
    }
    if (modo == "error" && argc == 4) {
        std::fputs(argv[2], stderr);
        return std::atoi(argv[3]);
    }
    if (modo == "dormir" && (argc == 3 || argc == 4)) {
        if (argc == 4) {
            FILE* f = std::fopen(argv[3], "w");
            if (!f) return 1;
            std::fprintf(f, "%ld", long(getpid()));
            std::fclose(f);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
        return 0;
    }
    if (modo == "grande" && argc == 3) {
        long quedan = std::atol(argv[2]);
        const std::string o(4096, 'o'), e(4096, 'e');
        while (quedan > 0) {
            const size_t n = size_t(quedan < 4096 ? quedan : 4096);
            std::fwrite(o.data(), 1, n, stdout);
            std::fflush(stdout);
            std::fwrite(e.data(), 1, n, stderr);
            std::fflush(stderr);
            quedan -= long(n);
        }
        return 0;
    }
    if (modo == "directorio") {
        char buf[4096];
        if (!getcwd(buf, sizeof buf)) return 1;
        std::fputs(buf, stdout);
        return 0;
    }
    if (modo == "argumentos") {
        for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
        return 0;
    }
    return 64;
}
