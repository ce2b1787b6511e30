// The main of every test program: runs offscreen with private folders, so a test never touches
// the user's settings or data, whether it runs under CTest or by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

// One-time allocations that system libraries keep until exit; our own code is not listed.
// Read by the leak checker of sanitizer builds, ignored otherwise.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libfbclient.so\n"
           "leak:libEngine12.so\n"
           "leak:libicuuc.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n";
}

namespace {

void setDefault(const char* name, const std::string& value)
{
    if (!std::getenv(name)) ::setenv(name, value.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string tmp = std::getenv("QX_TEST_TMP") ? std::getenv("QX_TEST_TMP") : QX_TEST_TMP_DIR;
    ::mkdir(tmp.c_str(), 0700);
    setDefault("QX_TEST_TMP", tmp);
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("XDG_DATA_HOME", tmp + "/xdg-data");
    setDefault("XDG_CONFIG_HOME", tmp + "/xdg-config");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
