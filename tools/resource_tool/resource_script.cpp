/*
 * Turns dialog templates, a string table and version data into the text of one Windows resource
 * script. ResourceScript puts the whole together: a preamble, the icon and manifest statements,
 * the output of DialogResource for two dialogs, then StringTableResource and the version block.
 * Within a dialog, each control becomes one CONTROL line, whose class, styles and text come from
 * small helpers that choose by the control's kind. Everything is built as strings and returned; no
 * file is opened here, and the icon and manifest appear only as paths for the resource compiler to
 * read.
 */
#include "tools/resource_tool/resource_script.h"

#include <cstdio>
#include <vector>

#include "app/shared/version.h"
#include "app/window/window_strings.h"

namespace wqj5 {
namespace {

// A string as a resource script quotes it: a quote doubled, a backslash escaped.
std::string Quoted(std::string_view text) {
  // For example, say "a\b" comes out as "say ""a\\b""". Other bytes pass through unchanged, so
  // UTF-8 text depends on the code_page line that ResourceScript writes.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"')
      out += "\"\"";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out + "\"";
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  // The separator goes in only once something has been written, so A and B give "A | B" and an
  // empty list gives an empty string.
  for (const auto& part : parts) out += (out.empty() ? "" : " | ") + part;
  return out;
}

const char* WindowClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::kPushButton:
      return "Button";
    case ControlKind::kComboBox:
      return "ComboBox";
    case ControlKind::kProgressBar:
      return "msctls_progress32";
    case ControlKind::kEdit:
      return "Edit";
    case ControlKind::kStaticPicture:
    // The three static kinds share one window class; what tells them apart is the SS_ style that
    // ControlStyles adds.
    case ControlKind::kStaticText:
    case ControlKind::kStaticIcon:
      return "Static";
  }
  // Reached only by a value outside the cases above. With no default in the switch, a compiler can
  // warn when a new kind is not handled.
  return "Static";
}

// The control's styles by their names in the system's headers. A CONTROL statement is visible
// and a child unless told otherwise.
std::string ControlStyles(const ControlTemplate& c) {
  // Styles that belong to the control's class come first, chosen by kind, then the window styles
  // that apply to every kind.
  std::vector<std::string> styles;
  switch (c.kind) {
    case ControlKind::kPushButton:
      styles.emplace_back((c.style & kDefaultButton) != 0 ? "BS_DEFPUSHBUTTON" : "BS_PUSHBUTTON");
      break;
    case ControlKind::kComboBox:
      if ((c.style & kDropDownList) != 0) styles.emplace_back("CBS_DROPDOWNLIST");
      break;
    case ControlKind::kEdit:
      styles.emplace_back("ES_LEFT");
      if ((c.style & kReadOnly) != 0) styles.emplace_back("ES_READONLY");
      if ((c.style & kAutoHScroll) != 0) styles.emplace_back("ES_AUTOHSCROLL");
      if ((c.style & kMultiLine) != 0) {
        styles.emplace_back("ES_MULTILINE");
        // ES_WANTRETURN makes Enter start a new line in the field instead of pressing the dialog's
        // default button.
        styles.emplace_back("ES_WANTRETURN");
      }
      break;
    case ControlKind::kStaticPicture:
      styles.emplace_back("SS_BITMAP");
      break;
    case ControlKind::kStaticText:
      styles.emplace_back("SS_LEFT");
      break;
    case ControlKind::kStaticIcon:
      styles.emplace_back("SS_ICON");
      break;
    case ControlKind::kProgressBar:
      break;
  }
  if ((c.style & kBorder) != 0) styles.emplace_back("WS_BORDER");
  if ((c.style & kVScroll) != 0) styles.emplace_back("WS_VSCROLL");
  if ((c.style & kGroup) != 0) styles.emplace_back("WS_GROUP");
  if ((c.style & kTabStop) != 0) styles.emplace_back("WS_TABSTOP");
  if ((c.style & kVisible) == 0) styles.emplace_back("NOT WS_VISIBLE");
  // A visible progress bar with no other flags collects no styles, but the CONTROL statement still
  // needs a value in that place.
  if (styles.empty()) styles.emplace_back("0");
  return Join(styles);
}

// A static icon shows icon 128; every other control's text is its own.
std::string ControlText(const ControlTemplate& c) {
  // The number stays unquoted because it is a resource id, not text. It must match the "128 ICON"
  // statement in ResourceScript.
  return c.kind == ControlKind::kStaticIcon ? std::string("128") : Quoted(c.text);
}

}  // namespace

// 103 DIALOGEX 0, 0, 239, 133
// STYLE DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
// EXSTYLE WS_EX_APPWINDOW
// CAPTION "..."            (only where the template has one)
// FONT 9, "MS UI Gothic"
// BEGIN
//   CONTROL text, id, class, styles, x, y, width, height
// END
std::string DialogResource(const DialogTemplate& dialog) {
  char line[256];
  std::snprintf(line, sizeof line, "%d DIALOGEX 0, 0, %d, %d\n", dialog.id, dialog.width,
                dialog.height);
  std::string out = line;
  // DS_SETFONT goes with the FONT line below, which is written for every dialog.
  std::vector<std::string> styles{"DS_MODALFRAME", "DS_SETFONT", "WS_POPUP"};
  if (dialog.visible) styles.emplace_back("WS_VISIBLE");
  styles.emplace_back("WS_CAPTION");
  styles.emplace_back("WS_SYSMENU");
  out += "STYLE " + Join(styles) + "\n";
  out += std::string("EXSTYLE ") + (dialog.appWindow ? "WS_EX_APPWINDOW" : "0") + "\n";
  if (!dialog.caption.empty()) out += "CAPTION " + Quoted(dialog.caption) + "\n";
  out += "FONT " + std::to_string(dialog.fontPointSize) + ", " + Quoted(dialog.fontFamily) + "\n";
  out += "BEGIN\n";
  // The order of the statements matters: Windows creates the controls in it, and it sets the tab
  // order and the extent of each WS_GROUP group.
  for (const ControlTemplate& c : dialog.controls) {
    std::snprintf(line, sizeof line, "  CONTROL %s, %d, %s, %s, %d, %d, %d, %d\n",
                  ControlText(c).c_str(), c.id, Quoted(WindowClass(c.kind)).c_str(),
                  ControlStyles(c).c_str(), c.x, c.y, c.width, c.height);
    out += line;
  }
  return out + "END\n";
}

std::string StringTableResource() {
  std::string out = "STRINGTABLE\nBEGIN\n";
  for (const StringEntry& entry : ProgramStringTable())
    out += "  " + std::to_string(entry.id) + ", " + Quoted(entry.text) + "\n";
  return out + "END\n";
}

std::string ResourceScript(const ResourceFiles& files) {
  std::string commas = files.version;
  for (char& c : commas)
    if (c == '.') c = ',';
  // Code page 65001 is UTF-8. The two headers define the style and version names used in the
  // statements below, and LANGUAGE applies to the resources that follow it.
  std::string out =
      "// Written by wqj5-resource-tool from the program's dialog templates and texts.\n"
      "#pragma code_page(65001)\n"
      "#include <windows.h>\n"
      "#include <commctrl.h>\n"
      "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n\n"
      "128 ICON " +
      Quoted(files.icon) +
      "\n"
      "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST " +
      Quoted(files.manifest) + "\n\n";
  out += DialogResource(MainDialogTemplate()) + "\n";
  out += DialogResource(AboutDialogTemplate()) + "\n";
  out += StringTableResource() + "\n";
  out +=
      "VS_VERSION_INFO VERSIONINFO\n"
      "FILEVERSION " +
      commas +
      "\n"
      "PRODUCTVERSION " +
      commas +
      "\n"
      "FILEFLAGSMASK VS_FFI_FILEFLAGSMASK\n"
      "FILEFLAGS 0\n"
      "FILEOS VOS_NT_WINDOWS32\n"
      "FILETYPE VFT_APP\n"
      "FILESUBTYPE VFT2_UNKNOWN\n"
      "BEGIN\n"
      "  BLOCK \"StringFileInfo\"\n"
      "  BEGIN\n"
      "    BLOCK \"040904b0\"\n"
      "    BEGIN\n";
  // These are the texts Windows shows among a file's details, unlike the numeric versions above,
  // which programs compare.
  const std::pair<const char*, std::string> values[] = {
      {"CompanyName", kCompanyName},  {"FileDescription", kFileDescription},
      {"FileVersion", files.version}, {"LegalCopyright", kLegalCopyright},
      {"ProductName", kProductName},  {"ProductVersion", files.version},
  };
  for (const auto& [name, value] : values)
    out += std::string("      VALUE ") + Quoted(name) + ", " + Quoted(value) + "\n";
  // The translation must agree with the name of the string block, "040904b0": 0409 is the language
  // and 04b0 is 1200 in hexadecimal, the Unicode code page. Readers use this pair to find the
  // block, so change both together.
  out +=
      "    END\n"
      "  END\n"
      "  BLOCK \"VarFileInfo\"\n"
      "  BEGIN\n"
      "    VALUE \"Translation\", 0x409, 1200\n"
      "  END\n"
      "END\n";
  return out;
}

}  // namespace wqj5
