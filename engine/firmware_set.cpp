#include "engine/firmware_set.h"

#include <algorithm>

#include "engine/images/firmware_check.h"
#include "platform/files/bounded_file.h"
#include "platform/files/file_paths.h"

namespace wqj5 {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

ImageView FirmwareSet::Locate(uint32_t resourceId) const {
  if (lent_) return lent_(resourceId);
  const auto it = read_.find(resourceId);
  if (it == read_.end()) return {};
  // An empty file is an image of 0 bytes, not a missing one.
  static constexpr uint8_t kNothing = 0;
  if (it->second.empty()) return {&kNothing, 0};
  return {it->second.data(), static_cast<uint32_t>(it->second.size())};
}

bool FirmwareSet::WritesStandIn(UpdatePlan plan) const {
  return std::any_of(plan.begin(), plan.end(), [this](const UpdatePlanRow& row) {
    return row.kind == kPlanWrite && IsStandInImage(Locate(row.resourceId));
  });
}

FirmwareSource FirmwareSource::Folder(std::string folder) {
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
  // Files that could not be read are not named again by the check as missing.
  if (problems.empty()) problems = CheckFirmwareImages(set->locator(), plan, nameOf);
  if (!problems.empty()) return Fail(Lines(problems));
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
