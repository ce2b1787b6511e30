#include "platform/ui/ImageFormats.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLibraryInfo>
#include <QPixmap>
#include <QStyle>

#include <thread>

namespace {

QStringList installedPlugins()
{
    const QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats"));
    return dir.entryList({QStringLiteral("*.so")}, QDir::Files);
}

int mappedCount(const QStringList& libraries)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = maps.readAll();
    int n = 0;
    for (const QString& name : libraries)
        if (text.contains('/' + name.toLocal8Bit() + '\n')) ++n;
    return n;
}

}  // namespace

// Run alone (as CTest runs each test), nothing has loaded the plugins before.
TEST(ImageFormatPlugins, LoadsEveryPlugin)
{
    EnsureApp();
    const QStringList plugins = installedPlugins();
    if (plugins.isEmpty()) GTEST_SKIP() << "no image-format plugins installed";
    std::thread worker(qx::LoadImageFormatPlugins);
    worker.join();
    EXPECT_EQ(mappedCount(plugins), plugins.size());
}

// A standard icon read on this thread while the worker loads comes out whole, and a format
// only a plugin reads is read afterwards on this thread.
TEST(ImageFormatPlugins, ServesReadsMadeMeanwhileAndAfter)
{
    EnsureApp();
    {
        std::thread worker(qx::LoadImageFormatPlugins);
        const QPixmap icon = qApp->style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16);
        EXPECT_FALSE(icon.isNull());
        worker.join();
    }
    if (!QImageWriter::supportedImageFormats().contains("jpeg")) GTEST_SKIP() << "no JPEG plugin installed";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "JPG"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(bytes));  // the format found from the contents
    EXPECT_EQ(back.size(), QSize(8, 8));
    EXPECT_GT(qRed(back.pixel(4, 4)), 200);
}
