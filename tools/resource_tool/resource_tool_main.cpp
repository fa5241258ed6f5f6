// wqj5-resource-tool: writes the Windows programs' resources for windres, from the program's
// own data, on the machine that builds.
//   wqj5-resource-tool OUT_FOLDER MANIFEST VERSION
// writes OUT_FOLDER/wqj5.ico (icon 128 at 16, 32 and 48 pixels) and OUT_FOLDER/wqj5.rc (both
// dialogs, the string table, the icon, MANIFEST and the version block).
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/qt/app_icon.h"
#include "tools/resource_tool/icon_file.h"
#include "tools/resource_tool/resource_script.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: wqj5-resource-tool OUT_FOLDER MANIFEST VERSION\n");
    return 2;
  }
  // The icon is drawn off screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::filesystem::path folder = argv[1];
  std::vector<wqj5::IconImage> images;
  for (const int size : {16, 32, 48}) {
    const QImage drawn = wqj5::DrawAppIcon(size).toImage().convertToFormat(QImage::Format_ARGB32);
    wqj5::IconImage image{size, {}};
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) image.argb.push_back(drawn.pixel(x, y));
    images.push_back(std::move(image));
  }
  const std::vector<uint8_t> icon = wqj5::IconFile(images);
  const std::filesystem::path iconPath = folder / "wqj5.ico";
  wqj5::ResourceFiles files;
  files.icon = iconPath.generic_string();
  files.manifest = std::filesystem::absolute(argv[2]).generic_string();
  files.version = argv[3];
  const std::string script = wqj5::ResourceScript(files);
  if (icon.empty() || !WriteFile(iconPath, icon.data(), icon.size()) ||
      !WriteFile(folder / "wqj5.rc", script.data(), script.size())) {
    std::fprintf(stderr, "wqj5-resource-tool: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
