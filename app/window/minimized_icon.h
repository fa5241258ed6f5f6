// Where a minimised window draws its icon: centred in its client area, rounding as the Windows
// sample does, (size - icon + 1) / 2 with division that truncates toward zero.
#pragma once

namespace wqj5 {

struct IconOrigin {
  int x;
  int y;
};

constexpr IconOrigin MinimizedIconOrigin(int clientWidth, int clientHeight, int iconWidth,
                                         int iconHeight) {
  return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

}  // namespace wqj5
