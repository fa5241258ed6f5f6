/*
 * Describes in text which firmware images an update would find and whether it would accept them.
 * FirmwareImagesReport lists the folders looked at, then each image with its size and stamp, then
 * the verdict. An empty chosen folder switches the listing from files to the images built into the
 * program. The listing reads the images itself, while the verdict comes from loading `source`, so
 * the caller must pass a choice and a source that belong together.
 */
#include "app/shared/records/image_report.h"

#include "app/shared/text/text_escaping.h"
#include "engine/firmware_catalog.h"
#include "platform/files/bounded_file.h"
#include "platform/files/file_paths.h"

namespace wqj5 {
namespace {

// "131072 bytes, stamp "1.00"", and whether it is a stand-in.
std::string Described(const ImageView& image) {
  std::string text = std::to_string(image.size) + " bytes";
  // The sizes are unsigned: without this check an image shorter than its trailer would wrap the
  // subtraction and point outside the bytes.
  if (image.size >= ImageTrailer::kSize) {
    const auto* stamp = reinterpret_cast<const char*>(
        image.bytes + image.size - ImageTrailer::kSize + ImageTrailer::kStampOffset);
    std::string characters(stamp, ImageTrailer::kStampLength);
    // The field has a fixed length, so a shorter stamp is cut at its first zero byte.
    if (const size_t zero = characters.find('\0'); zero != std::string::npos)
      characters.resize(zero);
    text += ", stamp \"" + TerminalText(characters) + "\"";
  }
  if (IsStandInImage(image)) text += ", a stand-in (not firmware)";
  return text;
}

std::string FolderLine(const FolderLookedAt& looked, bool chosen) {
  std::string line = "  ";
  if (!looked.from.empty()) line += looked.from + " ";
  line += TerminalText(looked.folder) + ": ";
  line += looked.exists ? "a folder" : "not a folder";
  if (chosen) line += ", taken";
  return line + "\n";
}

// Each image of the folder as a file, or of the program's own images.
std::string ImageLines(const std::string& folder) {
  std::string out;
  for (const ImageSpec& listed : kImageSpecs) {
    const std::string name = std::to_string(listed.resourceId) + ".bin";
    out += "  " + name + ": ";
    if (folder.empty()) {
      const ImageView image = LocateImage(listed.resourceId);
      out += image ? Described(image) : std::string("not built in");
      out += "\n";
      continue;
    }
    // The listed size is also the limit of the read. With 131072 listed, a file of 1000 bytes is
    // described with its size and "expected 131072", while one of 131073 is only said to be more
    // than 131072 bytes.
    const platform::BoundedRead read =
        platform::ReadBoundedFile(platform::JoinPath(folder, name), listed.size);
    switch (read.outcome) {
      case platform::BoundedRead::Outcome::kRead:
        // The view points into read.bytes, which lasts for this turn of the loop; Described
        // returns a string that keeps nothing of it.
        out += Described({read.bytes.data(), static_cast<uint32_t>(read.bytes.size())});
        if (read.bytes.size() != listed.size) out += ", expected " + std::to_string(listed.size);
        break;
      case platform::BoundedRead::Outcome::kTooLarge:
        out += "more than " + std::to_string(listed.size) + " bytes, expected " +
               std::to_string(listed.size);
        break;
      case platform::BoundedRead::Outcome::kMissing:
      case platform::BoundedRead::Outcome::kFailed:
        out += TerminalText(read.reason);
        break;
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string FirmwareImagesReport(const FirmwareFolder& choice, const FirmwareSource& source) {
  std::string out = "Folders looked at, in order:\n";
  if (choice.lookedAt.empty()) out += "  none\n";
  // The folder taken is marked by its place, as the last one looked at: with three entries that is
  // i = 2. This relies on the lookup ending at the folder it takes.
  for (size_t i = 0; i < choice.lookedAt.size(); ++i)
    out +=
        FolderLine(choice.lookedAt[i], !choice.folder.empty() && i + 1 == choice.lookedAt.size());
  if (choice.folder.empty()) {
    out += "No folder is there: the images built into the program are taken.\n";
  } else {
    out += "Images in " + TerminalText(choice.folder) + ":\n";
  }
  out += ImageLines(choice.folder);
  // The verdict covers the whole set under kUpdatePlan, whatever the single lines above say.
  const auto loaded = LoadImagesToWrite(source, kUpdatePlan);
  if (loaded) {
    out += "An update would write them.\n";
  } else if (loaded.error().standIns) {
    out += "They are stand-ins, not firmware: an update refuses them. The maker's images go in " +
           TerminalText(choice.installFolder) + ".\n";
  } else {
    out += "An update refuses them:\n";
    out += EachLineEscaped(loaded.error().problems, "  ");
  }
  return out;
}

}  // namespace wqj5
