// The resources windres compiled from the written script, read back from this executable as the
// window programs will read theirs: both dialogs control by control against the templates, the
// string table, icon 128 at each size, the manifest and the version block.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "app/window/dialog_templates.h"
#include "app/window/window_strings.h"
#include "platform/process/text_encoding.h"

namespace wqj5 {
namespace {

// Copies the resource out of this executable, which the null module stands for. A missing one
// comes back as an empty vector, so callers check for that before reading. The locked memory
// belongs to the loaded module and needs no release.
std::vector<uint8_t> Resource(int id, const wchar_t* type) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
  return {bytes, bytes + SizeofResource(nullptr, found)};
}

// A DLGTEMPLATEEX read back: its size, styles and each item's id, class, place and styles.
struct Item {
  int id;
  std::wstring windowClass;  // by name, or "#<atom>" for a predefined class by number
  int x, y, width, height;
  DWORD style;
};
struct Dialog {
  DWORD style = 0;
  DWORD exStyle = 0;
  int width = 0, height = 0;
  std::wstring title, font;
  int pointSize = 0;
  std::vector<Item> items;
};

// Walks the bytes from front to back, with at_ as the offset of the next unread one. It holds a
// reference, so the vector must outlive it. On a truncated template at() throws, which ends the
// test instead of reading past the end.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint16_t Word() {
    // The low byte comes first: 0x34 0x12 reads as 0x1234.
    const uint16_t v = static_cast<uint16_t>(bytes_.at(at_) | bytes_.at(at_ + 1) << 8);
    at_ += 2;
    return v;
  }
  uint32_t Dword() { return Word() | static_cast<uint32_t>(Word()) << 16; }
  // A string, or 0xFFFF and an ordinal ("#n").
  std::wstring NameOrOrdinal() {
    const uint16_t first = Word();
    if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
    std::wstring s;
    // A first word of 0 gives an empty string after that one word, which is how a template stores
    // an absent menu, class or title.
    for (uint16_t c = first; c != 0; c = Word()) s += static_cast<wchar_t>(c);
    return s;
  }
  // Rounds up to the next multiple of 4 from the start of the resource: 26 becomes 28, and 28
  // stays.
  void AlignDword() { at_ = (at_ + 3) & ~size_t{3}; }
  void Skip(size_t n) { at_ += n; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// Fields are read in their stored order, also the ones thrown away, since each read moves the
// position for the next. The checks are EXPECT because ASSERT needs a function that returns void.
Dialog ReadDialog(const std::vector<uint8_t>& bytes) {
  Reader r(bytes);
  Dialog d;
  EXPECT_EQ(r.Word(), 1);       // dlgVer
  EXPECT_EQ(r.Word(), 0xFFFF);  // signature of an extended template
  r.Dword();                    // help id
  d.exStyle = r.Dword();
  d.style = r.Dword();
  const int count = r.Word();
  r.Word();
  r.Word();
  d.width = r.Word();
  d.height = r.Word();
  r.NameOrOrdinal();  // menu
  r.NameOrOrdinal();  // class
  d.title = r.NameOrOrdinal();
  // The font fields from here to the font name are in a template only if its style sets a font, so
  // this reader takes only such dialogs.
  d.pointSize = r.Word();
  r.Word();   // weight
  r.Skip(2);  // italic, charset
  d.font = r.NameOrOrdinal();
  for (int i = 0; i < count; ++i) {
    // Each item starts on a 4-byte boundary, while the strings and creation data before it can end
    // off one.
    r.AlignDword();
    Item item{};
    r.Dword();  // help id
    r.Dword();  // extended style
    item.style = r.Dword();
    // Signed, so that 0xFFFF reads as -1 and not as 65535.
    item.x = static_cast<int16_t>(r.Word());
    item.y = static_cast<int16_t>(r.Word());
    item.width = static_cast<int16_t>(r.Word());
    item.height = static_cast<int16_t>(r.Word());
    item.id = static_cast<int32_t>(r.Dword());
    item.windowClass = r.NameOrOrdinal();
    r.NameOrOrdinal();  // title
    // The word is a byte count and is read before the skip, so the skip starts behind it.
    r.Skip(r.Word());   // creation data
    d.items.push_back(item);
  }
  return d;
}

// Kinds without a case count as Static. A new kind with another window class needs its own case,
// or the comparison expects the wrong class.
std::wstring ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton:
      return L"Button";
    case ControlKind::kComboBox:
      return L"ComboBox";
    case ControlKind::kProgressBar:
      return L"msctls_progress32";
    case ControlKind::kEdit:
      return L"Edit";
    default:
      return L"Static";
  }
}

// A class name in capitals (window class names are told apart without case), the predefined
// classes that a template may store by number by their names.
std::wstring Named(const std::wstring& windowClass) {
  // NameOrOrdinal writes the number in decimal, so class atom 0x80 arrives as "#128". Numbers not
  // listed here stay as they are and match no class name.
  if (windowClass == L"#128") return L"BUTTON";
  if (windowClass == L"#129") return L"EDIT";
  if (windowClass == L"#130") return L"STATIC";
  if (windowClass == L"#133") return L"COMBOBOX";
  std::wstring upper = windowClass;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  return upper;
}

TEST(Resources, BothDialogsAreTheTemplatesControlByControl) {
  for (const DialogTemplate* source : {&MainDialogTemplate(), &AboutDialogTemplate()}) {
    SCOPED_TRACE(source->id);
    const auto bytes = Resource(source->id, RT_DIALOG);
    // Stops here when the dialog is missing, as ReadDialog would throw on its first word.
    ASSERT_FALSE(bytes.empty());
    const Dialog d = ReadDialog(bytes);
    EXPECT_EQ(d.width, source->width);
    EXPECT_EQ(d.height, source->height);
    EXPECT_EQ(platform::Utf8FromWide(d.title), source->caption);
    EXPECT_EQ(platform::Utf8FromWide(d.font), source->fontFamily);
    EXPECT_EQ(d.pointSize, source->fontPointSize);
    EXPECT_EQ((d.style & WS_VISIBLE) != 0, source->visible);
    EXPECT_EQ((d.exStyle & WS_EX_APPWINDOW) != 0, source->appWindow);
    for (const DWORD style : {DWORD{DS_MODALFRAME}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU}})
      EXPECT_NE(d.style & style, 0U);
    EXPECT_EQ(d.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0U);
    // The loop below indexes both lists with i, so a differing count has to stop the test. The
    // order must agree too; in a dialog it is also the tab order.
    ASSERT_EQ(d.items.size(), source->controls.size());
    for (size_t i = 0; i < d.items.size(); ++i) {
      const Item& item = d.items[i];
      const ControlTemplate& c = source->controls[i];
      SCOPED_TRACE(c.id);
      EXPECT_EQ(item.id, c.id);
      EXPECT_EQ(Named(item.windowClass), Named(ClassOf(c.kind)));
      // The template has its own flag constants, so each side is reduced to yes or no before the
      // two are compared.
      EXPECT_EQ((item.style & WS_VISIBLE) != 0, (c.style & kVisible) != 0);
      EXPECT_EQ((item.style & WS_TABSTOP) != 0, (c.style & kTabStop) != 0);
      EXPECT_EQ((item.style & WS_BORDER) != 0, (c.style & kBorder) != 0);
      EXPECT_NE(item.style & WS_CHILD, 0U);
      EXPECT_EQ(item.style & WS_DISABLED, 0U);  // every control starts enabled
      EXPECT_EQ((std::vector<int>{item.x, item.y, item.width, item.height}),
                (std::vector<int>{c.x, c.y, c.width, c.height}));
      // The low four bits hold the button type: 1 is BS_DEFPUSHBUTTON, 0 a plain push button. In
      // other window classes these bits mean other things.
      if (c.kind == ControlKind::kPushButton) {
        EXPECT_EQ((item.style & 0xF) == BS_DEFPUSHBUTTON, (c.style & kDefaultButton) != 0);
      }
    }
  }
}

TEST(Resources, TheStringTableLoadsEachText) {
  for (const StringEntry& entry : ProgramStringTable()) {
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the text inside the resource. That
    // text need not end in a null, so the returned length n bounds the copy.
    const int n = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(entry.id),
                              reinterpret_cast<wchar_t*>(&text), 0);
    ASSERT_GT(n, 0) << entry.id;
    EXPECT_EQ(platform::Utf8FromWide(std::wstring(text, static_cast<size_t>(n))), entry.text);
  }
}

TEST(Resources, IconManifestAndVersion) {
  for (const int size : {16, 32, 48}) {
    HANDLE icon =
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    // Loaded without LR_SHARED, so the icon is the test's to destroy.
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  }
  const auto manifest = Resource(1, RT_MANIFEST);
  // The search is for exact text, so other spacing or attribute order in the manifest fails it. A
  // missing manifest gives an empty text, and each part is then reported.
  const std::string text(manifest.begin(), manifest.end());
  for (const char* part : {"level=\"asInvoker\" uiAccess=\"false\"", "PerMonitorV2",
                           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
    EXPECT_NE(text.find(part), std::string::npos) << part;

  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::vector<uint8_t> block(GetFileVersionInfoSizeW(path, nullptr));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointer set here leads into block, which must stay alive and unchanged while it is used.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major number and the low word the minor: 0x00010000 is 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000U);
  EXPECT_EQ(fixed->dwProductVersionLS, 0U);
  for (const auto& [name, expected] :
       {std::pair{L"FileDescription", "Updater"}, std::pair{L"ProductName", "TAVO WQJ-5"},
        std::pair{L"FileVersion", "1.0.0.0"}, std::pair{L"ProductVersion", "1.0.0.0"}}) {
    wchar_t* value = nullptr;
    // The strings lie under a language and a code page in hex: 0409 is US English, and 04b0 is
    // 1200, UTF-16.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
    EXPECT_EQ(platform::Utf8FromWide(value), expected);
  }
}

}  // namespace
}  // namespace wqj5
