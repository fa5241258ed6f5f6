// Test helper: logind's Inhibit on a bus of the test's own, for a program that asks it for the
// lock against sleep.
//   stand_in_logind BUS_ADDRESS
// Prints "ready" once it serves, "inhibit WHAT WHO WHY MODE" for each request, and "released"
// when every copy of the lock it handed out has been closed. Runs until it is killed.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

int heldEnd = -1;  // the read end of the latest lock's pipe

int Inhibit(sd_bus_message* call, void* /*data*/, sd_bus_error* /*error*/) {
  const char* what = nullptr;
  const char* who = nullptr;
  const char* why = nullptr;
  const char* mode = nullptr;
  if (sd_bus_message_read(call, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -errno;
  if (heldEnd >= 0) ::close(heldEnd);
  heldEnd = ends[0];
  std::printf("inhibit %s %s %s %s\n", what, who, why, mode);
  std::fflush(stdout);
  const int r = sd_bus_reply_method_return(call, "h", ends[1]);  // the reply holds a copy
  ::close(ends[1]);
  return r;
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 ||
      sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
    return 1;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", kManager, nullptr) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0)
    return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {  // until killed
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                     {heldEnd, POLLIN, 0}};
    ::poll(fds, heldEnd >= 0 ? 2 : 1, 100);
    if (heldEnd >= 0 && fds[1].revents != 0) {
      char c;
      if (::read(heldEnd, &c, 1) == 0) {  // every write end closed
        ::close(heldEnd);
        heldEnd = -1;
        std::printf("released\n");
        std::fflush(stdout);
      }
    }
  }
}
