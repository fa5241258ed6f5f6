// One lock per unit, whatever route found it: a unit under names of its own, held by one route
// (wqj5 --ports, wqj5's discovery by identity, the window), is refused by every other, which
// sends it nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "app/cli/unit_updates.h"
#include "app/qt/main_dialog.h"
#include "app/shared/units/unit_by_identity.h"
#include "emulator/device_emulator.h"
#include "marker_helpers.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

namespace wqj5 {
namespace {

enum class Route { kPorts, kDiscovery, kWindow };
const char* RouteName(Route r) {
  return r == Route::kPorts ? "wqj5 --ports" : r == Route::kDiscovery ? "wqj5 discovery" : "window";
}

constexpr char kIn[] = "WQJ-5 MIDI 1.0 In";
constexpr char kOut[] = "WQJ-5 MIDI 1.0 Out";
constexpr char kInUseStatus[] =
    "The unit's ports are in use by another updater (a window or wqj5); nothing was sent to "
    "them. Press Rescan Device once it has finished.";

std::string Text(QtMainDialog& dialog, int id) {
  if (auto* line = qobject_cast<QLineEdit*>(dialog.control(id))) return line->text().toStdString();
  return qobject_cast<QPlainTextEdit*>(dialog.control(id))->toPlainText().toStdString();
}

// Runs the window's events until `done` holds, at most a minute.
template <typename Done>
bool Until(Done done) {
  QTimer tick;
  tick.start(10);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

// What a route holds while it has the unit.
struct Held {
  UnitTarget target;
  UnitSearch search;
  std::unique_ptr<UnitByIdentity> layer;
  std::unique_ptr<QtMainDialog> window;
};

std::unique_ptr<QtMainDialog> Window(UnitByIdentity& layer, const platform::Clock& clock) {
  auto window =
      std::make_unique<QtMainDialog>(layer, 1, clock, FirmwareSource().AllowStandIns(true));
  window->SetBoxHandler([](const std::string&, const std::string&, BoxIcon) {});
  window->LockUnitDuringOperations();
  window->AskUnknownNames(layer);
  window->Create();
  return window;
}

size_t Identities(const emulator::DeviceEmulator& device) {
  size_t n = 0;
  for (const auto& r : device.received()) n += r.bytes.size() > 2 && r.bytes[1] == 0x7E ? 1 : 0;
  return n;
}

TEST(OneWriterPerUnit, ASecondRouteToAUnitInUseIsRefusedAndSendsItNothing) {
  const Route routes[] = {Route::kPorts, Route::kDiscovery, Route::kWindow};
  for (const Route first : routes) {
    for (const Route second : routes) {
      SCOPED_TRACE(std::string(RouteName(first)) + " holds, " + RouteName(second) + " tries");
      const PrivateMarkers markers;
      const platform::Clock clock = platform::Clock::ScaledDown(10);
      platform::VirtualMidiBus bus;
      bus.AddOutputPort("Midi Through Port-0");
      bus.AddInputPort("Midi Through Port-0");
      emulator::Options options;
      options.inPortName = kIn;
      options.outPortName = kOut;
      emulator::DeviceEmulator device(bus, options, clock);
      // Slow enough that the window's update is still writing when the second route tries.
      device.SetLink({300000, std::chrono::milliseconds(1)});
      const auto ins = bus.Inputs();
      const auto outs = bus.Outputs();
      const int in = static_cast<int>(ins.size()) - 1;
      const int out = static_cast<int>(outs.size()) - 1;

      Held held;
      switch (first) {
        case Route::kPorts:
          held.target = TargetOnPorts({kIn, kOut}, ins, outs, in, out);
          ASSERT_TRUE(ClaimTarget(held.target));
          break;
        case Route::kDiscovery:
          held.search = FindUnits(PortNames(ins), PortNames(outs));
          AddUnitsByIdentity(held.search, ins, outs, bus, clock);
          ASSERT_EQ(held.search.units.size(), 1U);
          ASSERT_FALSE(held.search.units[0].inUse);
          break;
        case Route::kWindow:
          held.layer = std::make_unique<UnitByIdentity>(bus, nullptr, clock);
          held.window = Window(*held.layer, clock);
          ASSERT_TRUE(
              Until([&] { return Text(*held.window, IDC_DEVICE).rfind("Device found.", 0) == 0; }));
          QTest::mouseClick(static_cast<QPushButton*>(held.window->control(IDC_EXECUTE)),
                            Qt::LeftButton);
          ASSERT_TRUE(Until([&] { return held.window->FlashBeingChanged(); }));
          break;
      }
      const size_t asked = Identities(device);

      switch (second) {
        case Route::kPorts: {
          UnitTarget target = TargetOnPorts({kIn, kOut}, ins, outs, in, out);
          EXPECT_FALSE(ClaimTarget(target));
          break;
        }
        case Route::kDiscovery: {
          UnitSearch search = FindUnits(PortNames(ins), PortNames(outs));
          AddUnitsByIdentity(search, ins, outs, bus, clock);
          ASSERT_EQ(search.units.size(), 1U);
          EXPECT_TRUE(search.units[0].inUse);
          UnitUpdates runs(bus, UnitTargets(search, ins, outs), nullptr, clock);
          runs.LockUnits();
          runs.ReadVersions();
          EXPECT_EQ(runs.readFailure(0), "in use by another updater");
          break;
        }
        case Route::kWindow: {
          UnitByIdentity layer(bus, nullptr, clock);
          const auto window = Window(layer, clock);
          EXPECT_TRUE(Until([&] { return !Text(*window, IDC_STATUS).empty(); }));
          EXPECT_EQ(Text(*window, IDC_STATUS), kInUseStatus);
          EXPECT_EQ(Text(*window, IDC_DEVICE), kNoDeviceText);
          break;
        }
      }
      EXPECT_EQ(Identities(device), asked) << "the second route asked the unit who it is";
      if (held.window) {
        EXPECT_TRUE(held.window->FlashBeingChanged());
      }
    }
  }
}

}  // namespace
}  // namespace wqj5
