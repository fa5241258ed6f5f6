// The firmware images that an operation uses, and where they come from: the images linked into
// the program, or a folder read when the operation starts. A set is read once, checked as the
// build checks its images, and held unchanged until the operation's worker lets it go, so that
// a file changed during an update changes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/firmware_catalog.h"
#include "engine/operation_event.h"
#include "platform/outcome.h"

namespace wqj5 {

class FirmwareSet {
 public:
  ImageView Locate(uint32_t resourceId) const;
  ImageLocator locator() const {
    return [this](uint32_t id) { return Locate(id); };
  }
  // True when a row of `plan` writes a stand-in image.
  bool WritesStandIn(UpdatePlan plan) const;

 private:
  friend class FirmwareSource;
  std::map<uint32_t, std::vector<uint8_t>> read_;  // images read from a folder
  ImageLocator lent_;                              // or images that live as long as the program
};

class FirmwareSource {
 public:
  // The images linked into the program, or, for tests, images the caller holds for as long as
  // the source is used.
  explicit FirmwareSource(ImageLocator images = LocateImage) : lent_(std::move(images)) {}
  // The images <folder>/<id>.bin, read each time an operation starts.
  static FirmwareSource Folder(std::string folder);
  // A set read and checked already (LoadImagesToWrite), handed out as it is to each operation:
  // several sessions then write the same bytes, whatever happens to the files meanwhile.
  static FirmwareSource Held(std::shared_ptr<const FirmwareSet> set, std::string folder);

  // Stand-in images may be written to a device: for tests and the device emulator only.
  FirmwareSource& AllowStandIns(bool allow) {
    allowStandIns_ = allow;
    return *this;
  }
  // The folder that the box about missing images tells the user to put them in.
  FirmwareSource& SetInstallFolder(std::string folder) {
    installFolder_ = std::move(folder);
    return *this;
  }

  // What the box about missing images says to do instead, where the images are not put in a
  // folder (the page, whose user chooses them): it then replaces the folder and the hint.
  FirmwareSource& SetInstallHint(std::string hint) {
    installHint_ = std::move(hint);
    return *this;
  }

  bool standInsAllowed() const { return allowStandIns_; }
  const std::string& folder() const { return folder_; }
  const std::string& installFolder() const { return installFolder_; }
  const std::string& installHint() const { return installHint_; }

  // Reads and checks the set for `plan`. Fails with one line for each file at fault, naming it
  // and the reason.
  Outcome<std::shared_ptr<const FirmwareSet>, std::string> Load(UpdatePlan plan) const;

 private:
  std::string folder_;  // empty: the lent images
  std::shared_ptr<const FirmwareSet> held_;
  ImageLocator lent_;
  bool allowStandIns_ = false;
  std::string installFolder_ = "~/.local/share/wqj5-updater/firmware";
  std::string installHint_;
};

// Reads and checks the images that an update writes. Refused when they cannot be used or are
// stand-ins that may not be written.
Outcome<std::shared_ptr<const FirmwareSet>, ImageRefusal> LoadImagesToWrite(
    const FirmwareSource& source, UpdatePlan plan);

}  // namespace wqj5
