// One rising count for a whole operation, made from its events: each step has a weight (the
// write outweighs all else), a step with counts shares its weight among the plan's rows by their
// sizes, and the count never goes back (a read-back reads a rewritten block once more).
#pragma once

#include "engine/firmware_catalog.h"
#include "engine/operation_event.h"

namespace wqj5 {

class WholeProgressObserver final : public OperationObserver {
 public:
  static constexpr int kTotal = 1000;

  WholeProgressObserver(OperationObserver& shown, UpdatePlan plan);

  // The next operation, before its first event: an update reads back before its finish when
  // `readBack`.
  void Begin(OperationKind operation, bool readBack);
  // Passes `event` on, after a WholeProgress when it moves the whole.
  void OnEvent(const OperationEvent& event) override;

 private:
  // The weight of `phase` in the operation begun, 0 for a step it does not take.
  int Weight(Phase phase) const;
  // The share of the phase's weight that its row `row` (of its kind) takes, and of the rows
  // before it, in millionths.
  int RowShare(Phase phase, int row, bool before) const;
  void MoveTo(int whole);

  OperationObserver& shown_;
  const UpdatePlan plan_;
  OperationKind operation_ = OperationKind::kUpdate;
  bool readBack_ = false;
  bool counting_ = false;
  Phase phase_ = Phase::kIdentify;
  int phaseStart_ = 0;  // of kTotal
  int phaseWeight_ = 0;
  int row_ = -1;  // the count begun last in the phase
  int countTotal_ = 0;
  int whole_ = 0;
};

}  // namespace wqj5
