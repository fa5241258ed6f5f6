#include "tools/resource_tool/resource_script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/window/window_strings.h"
#include "tools/resource_tool/icon_file.h"

namespace wqj5 {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The CONTROL lines of a dialog statement, in order.
std::vector<std::string> Controls(const std::string& dialog) {
  std::vector<std::string> controls;
  // Only lines that begin with the prefix count. It is 10 characters long, so substr(10) leaves
  // just the control's arguments.
  for (const auto& line : Lines(dialog))
    if (line.rfind("  CONTROL ", 0) == 0) controls.push_back(line.substr(10));
  return controls;
}

TEST(ResourceScript, TheDialogsCarryTheTemplatesControlByControl) {
  const std::string main = DialogResource(MainDialogTemplate());
  const auto mainLines = Lines(main);
  ASSERT_GE(mainLines.size(), 5U);
  EXPECT_EQ(mainLines[0], "103 DIALOGEX 0, 0, 239, 133");
  EXPECT_EQ(mainLines[1],
            "STYLE DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU");
  EXPECT_EQ(mainLines[2], "EXSTYLE WS_EX_APPWINDOW");
  EXPECT_EQ(mainLines[3], "FONT 9, \"MS UI Gothic\"");  // no caption: the window sets its title
  // Template order is the tab order; the port lists are never shown; the displays have no border.
  EXPECT_EQ(
      Controls(main),
      (std::vector<std::string>{
          R"("Execute", 1, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 118, 110, 50, 16)",
          R"("Exit", 2, "Button", BS_PUSHBUTTON | WS_TABSTOP, 182, 110, 50, 16)",
          R"("", 1000, "ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | NOT WS_VISIBLE, 7, 23, 225, 115)",
          R"("", 1001, "ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | NOT WS_VISIBLE, 7, 21, 225, 115)",
          R"("", 1002, "msctls_progress32", WS_BORDER, 7, 84, 225, 14)",
          R"("", 1003, "Edit", ES_LEFT | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 7, 68, 220, 12)",
          R"("Rescan Device", 1004, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, 146, 37, 87, 16)",
          R"("", 1005, "Static", SS_BITMAP, 7, 105, 13, 14)",
          R"("", 1006, "Edit", ES_LEFT | ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, 7, 56, 29, 12)",
          R"("Version Check", 1007, "Button", BS_PUSHBUTTON | WS_TABSTOP, 47, 111, 57, 15)",
          R"("", 1008, "Edit", ES_LEFT | ES_READONLY | ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP, 7, 15, 225, 21)",
          R"("", 1009, "Edit", ES_LEFT | ES_READONLY | ES_AUTOHSCROLL, 196, 56, 36, 12)",
      }));

  const std::string about = DialogResource(AboutDialogTemplate());
  EXPECT_EQ(Lines(about)[1],
            "STYLE DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU");
  EXPECT_NE(about.find("\nCAPTION \"About TAVO WQJ-5 Firmware Updater\"\n"), std::string::npos);
  const auto aboutControls = Controls(about);
  ASSERT_EQ(aboutControls.size(), 4U);
  EXPECT_EQ(aboutControls[0], R"(128, -1, "Static", SS_ICON, 11, 17, 20, 20)");
  EXPECT_EQ(aboutControls[2],
            R"("OK", 1, "Button", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 178, 6, 50, 16)");
}

TEST(ResourceScript, TheStringTableHoldsEveryTextAsItIs) {
  const auto lines = Lines(StringTableResource());
  // Three lines come on top of one per text. Text 101 is at index 2 and text 115 at index 16,
  // fourteen further on, just as their ids are.
  ASSERT_EQ(lines.size(), ProgramStringTable().size() + 3);
  EXPECT_EQ(lines[2], R"(  101, "About TAVO WQJ-5 Firmware Updater(&A)...")");
  // Two blanks and the trailing blank of the transfer line stay.
  EXPECT_EQ(lines[16], R"(  115, "Data transmit  %d / %d ")");
}

TEST(ResourceScript, TheScriptNamesItsFilesAndVersion) {
  // The version is passed with dots and is expected in two forms: with commas in FILEVERSION and
  // with dots in the ProductVersion string.
  const std::string script = ResourceScript({"C:/b/wqj5.ico", "/s/app/wqj5.manifest", "1.0.0.0"});
  for (const char* part :
       {"\n128 ICON \"C:/b/wqj5.ico\"\n",
        "\nCREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"/s/app/wqj5.manifest\"\n",
        "\n103 DIALOGEX ", "\n100 DIALOGEX ", "\nSTRINGTABLE\n", "\nFILEVERSION 1,0,0,0\n",
        "VALUE \"FileDescription\", \"Updater\"", "VALUE \"ProductName\", \"TAVO WQJ-5\"",
        "VALUE \"ProductVersion\", \"1.0.0.0\""})
    EXPECT_NE(script.find(part), std::string::npos) << part;
}

// Reads four bytes, lowest first, so 28 00 00 00 gives 40. The top byte is made unsigned before
// the shift because 0x80 or more, moved up by 24 bits, does not fit a signed int. The caller must
// make sure that at + 3 is inside the vector.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(IconFile, EachSizeIsA32BitImageWithItsMask) {
  std::vector<IconImage> images;
  for (const int size : {16, 32, 48}) {
    // Alpha is the top byte and blue the lowest: 0xFF2050A0 is opaque with blue 0xA0, the value
    // looked for in the file below.
    IconImage image{size, std::vector<uint32_t>(static_cast<size_t>(size * size), 0xFF2050A0)};
    image.argb[0] = 0x00000000;  // the top left pixel is transparent
    images.push_back(image);
  }
  const auto file = IconFile(images);
  ASSERT_GE(file.size(), 6U + 3 * 16);
  EXPECT_EQ(file[2], 1);  // an icon
  EXPECT_EQ(file[4], 3);  // three images
  for (size_t i = 0; i < 3; ++i) {
    // The directory starts after a 6-byte header and takes 16 bytes per image, so the entries are
    // at 6, 22 and 38.
    const size_t entry = 6 + 16 * i;
    const int size = images[i].size;
    EXPECT_EQ(file[entry], size);
    EXPECT_EQ(file[entry + 6], 32);  // bits per pixel
    const uint32_t bytes = Read32(file, entry + 8);
    const uint32_t offset = Read32(file, entry + 12);
    // Checked before the reads that follow the offset, as indexing past the end would be
    // undefined.
    ASSERT_LE(size_t{offset} + bytes, file.size());
    EXPECT_EQ(Read32(file, offset), 40U);                                  // header size
    EXPECT_EQ(Read32(file, offset + 8), static_cast<uint32_t>(2 * size));  // colour and mask rows
    // Rows are stored from the bottom: the top left pixel is the first of the last row, and
    // its mask bit is the first bit of the last mask row.
    const auto n = static_cast<size_t>(size);
    const size_t pixels = offset + 40;
    // Four bytes per pixel: for size 16 the last row starts 15 * 16 * 4 = 960 bytes after the
    // first.
    const size_t lastRow = pixels + (n - 1) * n * 4;
    EXPECT_EQ(file[lastRow + 3], 0);  // alpha of the transparent pixel
    EXPECT_EQ(file[pixels], 0xA0);    // blue of an opaque one
    // The mask has one bit per pixel, and its rows are padded to a multiple of four bytes: 16 and
    // 32 pixels take 4 bytes, 48 take 8.
    const size_t maskRow = (n + 31) / 32 * 4;
    const size_t mask = pixels + n * n * 4;
    EXPECT_EQ(file[mask + maskRow * (n - 1)], 0x80);
    EXPECT_EQ(file[mask], 0x00);
    // Header, pixels and mask fill the entry exactly: for size 16 that is 40 + 1024 + 64 = 1128
    // bytes.
    EXPECT_EQ(size_t{bytes}, 40 + n * n * 4 + maskRow * n);
  }
  // A pixel count that does not match the size, here 15 instead of 256, gives an empty result, and
  // so does a size of zero.
  EXPECT_TRUE(IconFile({{16, std::vector<uint32_t>(15)}}).empty());
  EXPECT_TRUE(IconFile({{0, {}}}).empty());
}

}  // namespace
}  // namespace wqj5
