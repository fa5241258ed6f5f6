#include "engine/whole_progress.h"

#include <algorithm>
#include <cstdint>

namespace wqj5 {
namespace {

// The steps' weights, near their share of an update's time on a USB link: the erase of 1 MiB
// takes a few seconds, its write most of a minute.
struct StepWeight {
  Phase phase;
  int update;
  int verify;
  int versionCheck;
};
constexpr StepWeight kWeights[] = {
    {Phase::kIdentify, 2, 2, 2},     {Phase::kBegin, 1, 0, 0},      {Phase::kErase, 6, 0, 0},
    {Phase::kWrite, 80, 0, 0},       {Phase::kReadBack, 10, 20, 0}, {Phase::kFinish, 1, 0, 0},
    {Phase::kReadVersions, 0, 0, 3},
};

// The plan's rows a step with counts goes through: erase rows for the erase, write rows for the
// write and the read-back.
uint32_t RowKind(Phase phase) { return phase == Phase::kErase ? kPlanErase : kPlanWrite; }

}  // namespace

WholeProgressObserver::WholeProgressObserver(OperationObserver& shown, UpdatePlan plan)
    : shown_(shown), plan_(plan) {}

void WholeProgressObserver::Begin(OperationKind operation, bool readBack) {
  operation_ = operation;
  readBack_ = readBack;
  counting_ = false;
}

int WholeProgressObserver::Weight(Phase phase) const {
  for (const StepWeight& w : kWeights) {
    if (w.phase != phase) continue;
    switch (operation_) {
      case OperationKind::kUpdate:
        return phase == Phase::kReadBack && !readBack_ ? 0 : w.update;
      case OperationKind::kVerify:
        return w.verify;
      case OperationKind::kVersionCheck:
        return w.versionCheck;
    }
  }
  return 0;
}

int WholeProgressObserver::RowShare(Phase phase, int row, bool before) const {
  int64_t all = 0;
  int64_t upTo = 0;
  int index = 0;
  for (const UpdatePlanRow& r : plan_) {
    if (r.kind != RowKind(phase)) continue;
    const int64_t size = std::max<int64_t>(r.size, 1);
    all += size;
    if (before ? index < row : index == row) upTo += size;
    ++index;
  }
  return all > 0 ? static_cast<int>(upTo * 1000000 / all) : 0;
}

void WholeProgressObserver::MoveTo(int whole) {
  whole = std::clamp(whole, 0, kTotal);
  if (whole <= whole_) return;
  whole_ = whole;
  shown_.OnEvent(WholeProgress{whole_, kTotal});
}

void WholeProgressObserver::OnEvent(const OperationEvent& event) {
  // A refusal may come from the window's thread while an operation runs on its worker: it
  // passes on and changes nothing of the count.
  if (const auto* ended = std::get_if<OperationEnded>(&event);
      ended != nullptr && ended->kind == OperationEnded::Kind::kRefused) {
    shown_.OnEvent(event);
    return;
  }
  if (const auto* busy = std::get_if<Busy>(&event); busy != nullptr && busy->on) {
    shown_.OnEvent(event);
    counting_ = true;
    whole_ = 0;
    phaseStart_ = 0;
    phaseWeight_ = 0;
    shown_.OnEvent(WholeProgress{0, kTotal});
    return;
  }
  if (!counting_) {
    shown_.OnEvent(event);
    return;
  }
  int weights = 0;
  for (const StepWeight& w : kWeights) weights += Weight(w.phase);
  if (const auto* begun = std::get_if<PhaseBegun>(&event)) {
    // The steps before this one are done.
    int before = 0;
    for (const StepWeight& w : kWeights) {
      if (w.phase == begun->phase) break;
      before += Weight(w.phase);
    }
    phase_ = begun->phase;
    phaseStart_ = weights > 0 ? before * kTotal / weights : 0;
    phaseWeight_ = weights > 0 ? Weight(phase_) * kTotal / weights : 0;
    row_ = -1;
    countTotal_ = 0;
    MoveTo(phaseStart_);
  } else if (const auto* count = std::get_if<ProgressBegun>(&event)) {
    ++row_;
    countTotal_ = count->total;
  } else if (const auto* made = std::get_if<ProgressMade>(&event)) {
    if (countTotal_ > 0 && row_ >= 0) {
      const int64_t rowStart = int64_t{phaseWeight_} * RowShare(phase_, row_, true) / 1000000;
      const int64_t rowWeight = int64_t{phaseWeight_} * RowShare(phase_, row_, false) / 1000000;
      const int64_t done = std::clamp(made->done, 0, countTotal_);
      MoveTo(static_cast<int>(phaseStart_ + rowStart + rowWeight * done / countTotal_));
    }
  } else if (const auto* ended = std::get_if<OperationEnded>(&event)) {
    if (ended->kind == OperationEnded::Kind::kUpdated ||
        ended->kind == OperationEnded::Kind::kVerified ||
        ended->kind == OperationEnded::Kind::kReported)
      MoveTo(kTotal);
    counting_ = false;
  }
  shown_.OnEvent(event);
}

}  // namespace wqj5
