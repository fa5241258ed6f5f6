#include "engine/firmware_set.h"

#include <algorithm>

#include "engine/images/firmware_check.h"
#include "platform/files/bounded_file.h"
#include "platform/files/file_paths.h"

namespace wqj5 {
namespace {

// Puts line breaks between the lines but none after the last, because the formats add their own
// blank lines around the text.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// One line for each file at fault, in the catalogue's order, its faults joined ("143.bin: 1000
// bytes, expected 1048576; malformed trailer: ..."). The plan's own rows follow only when no file
// is at fault: a row that cannot be written is then the plan's fault, not an image's.
std::vector<std::string> EachFileOnce(const std::vector<std::string>& problems,
                                      const ImageNamer& nameOf) {
  std::vector<std::string> lines;
  std::vector<bool> taken(problems.size(), false);
  for (const ImageSpec& listed : kImageSpecs) {
    const std::string head = nameOf(listed.resourceId) + ": ";
    std::string line;
    for (size_t i = 0; i < problems.size(); ++i) {
      if (taken[i] || !problems[i].starts_with(head)) continue;
      taken[i] = true;
      line += (line.empty() ? head : std::string("; ")) + problems[i].substr(head.size());
    }
    if (!line.empty()) lines.push_back(std::move(line));
  }
  if (lines.empty()) return problems;
  return lines;
}

}  // namespace

ImageView FirmwareSet::Locate(uint32_t resourceId) const {
  if (lent_) return lent_(resourceId);
  const auto it = read_.find(resourceId);
  if (it == read_.end()) return {};
  // An empty file is an image of 0 bytes, not a missing one.
  static constexpr uint8_t kNothing = 0;
  // data() of an empty vector may be null, which ImageView takes for "not found". The static byte
  // gives a non-null pointer, so the check reports 0 bytes instead of a missing image.
  if (it->second.empty()) return {&kNothing, 0};
  return {it->second.data(), static_cast<uint32_t>(it->second.size())};
}

bool FirmwareSet::WritesStandIn(UpdatePlan plan) const {
  return std::any_of(plan.begin(), plan.end(), [this](const UpdatePlanRow& row) {
    return row.kind == kPlanWrite && IsStandInImage(Locate(row.resourceId));
  });
}

FirmwareSource FirmwareSource::Folder(std::string folder) {
  // The null locator replaces the default LocateImage, so a folder source never falls back on the
  // linked images. With an empty folder name, Load finds every image missing.
  FirmwareSource source(nullptr);
  source.folder_ = std::move(folder);
  return source;
}

FirmwareSource FirmwareSource::Held(std::shared_ptr<const FirmwareSet> set, std::string folder) {
  FirmwareSource source(nullptr);
  source.held_ = std::move(set);
  source.folder_ = std::move(folder);
  // Whoever read the set has decided already whether its stand-ins may be written.
  source.allowStandIns_ = true;
  return source;
}

Outcome<std::shared_ptr<const FirmwareSet>, std::string> FirmwareSource::Load(
    UpdatePlan plan) const {
  if (held_) return held_;
  auto set = std::make_shared<FirmwareSet>();
  std::vector<std::string> problems;
  ImageNamer nameOf = DefaultImageName;
  if (folder_.empty()) {
    set->lent_ = lent_;
  } else {
    if (!platform::IsFolder(folder_))
      return Fail(folder_ + ": " +
                  (platform::PathExists(folder_) ? "is not a folder" : "folder not found"));
    nameOf = [this](uint32_t id) {
      return platform::JoinPath(folder_, std::to_string(id) + ".bin");
    };
    for (const ImageSpec& listed : kImageSpecs) {
      const std::string path = nameOf(listed.resourceId);
      auto read = platform::ReadBoundedFile(path, listed.size);
      switch (read.outcome) {
        case platform::BoundedRead::Outcome::kRead:
          set->read_[listed.resourceId] = std::move(read.bytes);
          break;
        case platform::BoundedRead::Outcome::kTooLarge:
          problems.push_back(path + ": " + std::to_string(read.size) + " bytes, expected " +
                             std::to_string(listed.size));
          break;
        case platform::BoundedRead::Outcome::kMissing:
        case platform::BoundedRead::Outcome::kFailed:
          problems.push_back(path + ": " + read.reason);
          break;
      }
    }
  }
  // Every fault of the set at once: the files that were read are checked too, and a file that
  // could not be read is not named again as missing.
  const size_t unread = problems.size();
  for (std::string& problem : CheckFirmwareImages(set->locator(), plan, nameOf)) {
    const bool named = std::any_of(
        problems.begin(), problems.begin() + static_cast<long>(unread), [&](const std::string& p) {
          const size_t colon = problem.find(": ");
          return colon != std::string::npos && p.starts_with(problem.substr(0, colon + 2));
        });
    if (!named) problems.push_back(std::move(problem));
  }
  if (!problems.empty()) return Fail(Lines(EachFileOnce(problems, nameOf)));
  return std::shared_ptr<const FirmwareSet>(std::move(set));
}

Outcome<std::shared_ptr<const FirmwareSet>, ImageRefusal> LoadImagesToWrite(
    const FirmwareSource& source, UpdatePlan plan) {
  auto images = source.Load(plan);
  ImageRefusal refusal;
  refusal.folder = source.folder();
  refusal.installFolder = source.installFolder();
  refusal.installHint = source.installHint();
  if (!images) {
    refusal.problems = images.error();
    return Fail(std::move(refusal));
  }
  if (images.value()->WritesStandIn(plan) && !source.standInsAllowed()) {
    refusal.standIns = true;
    return Fail(std::move(refusal));
  }
  return images.value();
}

}  // namespace wqj5
