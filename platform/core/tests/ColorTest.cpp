/*
 * Checks color values against QColor in both directions, then the parsing and writing of color
 * texts.
 */
#include "platform/core/Color.h"
#include "platform/core/Exceptions.h"

#include "TestPrint.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(Color, ValuesAreBGR)
{
    EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(clBlue), QColor(0, 0, 255));
    EXPECT_EQ(ToQColor(RGBColor(1, 2, 3)), QColor(1, 2, 3));
    // Red sits in the lowest byte: 1 + 2 * 0x100 + 3 * 0x10000 is 0x030201.
    EXPECT_EQ(FromQColor(QColor(1, 2, 3)), 0x030201);
    EXPECT_EQ(static_cast<std::uint32_t>(clBtnFace), 0xFF00000Fu);
    EXPECT_TRUE(IsSystemColor(clBtnFace));
    EXPECT_FALSE(IsSystemColor(clNone));
    EXPECT_EQ(ToQColor(clNone).alpha(), 0);
}

TEST(Color, NamesAndNumbersParse)
{
    // One color can be written several ways: -16777201 is 0xFF00000F read as a signed 32-bit
    // number, and "clbtnface" shows that case is ignored.
    struct Case {
        const char* text;
        TColor expected;
    } cases[] = {
        {"clRed", clRed},          {"clbtnface", clBtnFace}, {"$000000FF", clRed},
        {"$FF00000F", clBtnFace},  {"255", clRed},           {"-16777201", clBtnFace},
        {"536870911", clNone},
    };
    for (const Case& c : cases) EXPECT_EQ(StringToColor(c.text), c.expected) << c.text;
    EXPECT_THROW(StringToColor("rojo"), EConvertError);
    EXPECT_EQ(ColorToString(clInfoBk), "clInfoBk");
    EXPECT_EQ(ColorToString(RGBColor(0x12, 0x34, 0x56)), "$00563412");
}
