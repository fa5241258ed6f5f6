#include "platform/midi/web/web_midi_transport.h"

#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

namespace wqj5::platform {
namespace {

constexpr char kKeyPrefix[] = "web:";
// The browser answers an open at once; a port that does not answer in this time is refused.
constexpr std::chrono::seconds kOpenWait{5};

// The page's answers to the requests that end in a promise, by request number. A request whose
// waiter gave up is forgotten, and its late answer with it.
class PageAnswers {
 public:
  int Ask() {
    std::lock_guard lock(mutex_);
    return next_++;
  }
  void Give(int request, int code) {
    std::lock_guard lock(mutex_);
    if (abandoned_.erase(request) != 0) return;
    answers_[request] = code;
    given_.notify_all();
  }
  std::optional<int> Wait(int request, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!given_.wait_for(lock, timeout, [&] { return answers_.count(request) != 0; })) {
      abandoned_.insert(request);
      return std::nullopt;
    }
    const int code = answers_[request];
    answers_.erase(request);
    return code;
  }

 private:
  std::mutex mutex_;
  std::condition_variable given_;
  std::map<int, int> answers_;
  std::set<int> abandoned_;
  int next_ = 1;
};
PageAnswers& Answers() {
  static PageAnswers answers;
  return answers;
}

// The open inputs' handlers, by listener number. A message is handled under the lock, so that
// once a listener is removed its handler is never called again. So a handler must not open or
// close an input itself (it would wait for its own lock); the input ports' handlers only queue
// the message.
class Listeners {
 public:
  int Add(MidiHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[next_] = std::move(handler);
    return next_++;
  }
  void Remove(int listener) {
    std::lock_guard lock(mutex_);
    handlers_.erase(listener);
  }
  void Deliver(int listener, std::span<const uint8_t> message) {
    std::lock_guard lock(mutex_);
    const auto it = handlers_.find(listener);
    if (it != handlers_.end() && !message.empty()) it->second(message);
  }

 private:
  std::mutex mutex_;
  std::map<int, MidiHandler> handlers_;
  int next_ = 1;
};
Listeners& OpenInputs() {
  static Listeners listeners;
  return listeners;
}

// Page codes: 0 done, 1 refused, 2 no such port, 3 held elsewhere.
MidiError ErrorOfCode(int code) {
  switch (code) {
    case 0:
      return MidiError::kNone;
    case 2:
      return MidiError::kNoSuchPort;
    case 3:
      return MidiError::kPortInUse;
    default:
      return MidiError::kRefused;
  }
}

struct Listed {
  std::string id;
  std::string name;
  std::string manufacturer;
};

// The connected ports of one direction, as the page lists them.
std::vector<Listed> List(bool inputs) {
  auto* text = reinterpret_cast<char*>(
      MAIN_THREAD_EM_ASM_INT({ return wqj5WebMidi.list($0 != 0); }, inputs ? 1 : 0));
  std::vector<Listed> listed;
  if (text == nullptr) return listed;
  std::istringstream lines(text);
  std::free(text);
  std::string line;
  while (std::getline(lines, line)) {
    Listed port;
    std::istringstream fields(line);
    std::getline(fields, port.id, '\t');
    std::getline(fields, port.name, '\t');
    std::getline(fields, port.manufacturer, '\t');
    if (!port.id.empty()) listed.push_back(std::move(port));
  }
  return listed;
}

std::vector<MidiPort> Ports(bool inputs) {
  std::vector<MidiPort> ports;
  for (const Listed& port : List(inputs))
    ports.push_back({CutPortName(port.name), kKeyPrefix + port.id});
  return ports;
}

// The port id a key names, or none.
std::optional<std::string> IdOf(const std::string& key) {
  if (key.rfind(kKeyPrefix, 0) != 0) return std::nullopt;
  return key.substr(sizeof(kKeyPrefix) - 1);
}

// Opens a port on the page and waits for the browser's answer. The page's own thread cannot wait
// for it (the answer would come on that thread): there the page answers at once whether the port
// is there, and a refusal that comes later refuses the sends.
MidiError Open(bool inputs, const std::string& id, int listener) {
  if (emscripten_is_main_runtime_thread()) {
    return ErrorOfCode(EM_ASM_INT({ return wqj5WebMidi.open($0 != 0, UTF8ToString($1), 0, $2); },
                                  inputs ? 1 : 0, id.c_str(), listener));
  }
  const int request = Answers().Ask();
  MAIN_THREAD_EM_ASM({ wqj5WebMidi.open($0 != 0, UTF8ToString($1), $2, $3); }, inputs ? 1 : 0,
                     id.c_str(), request, listener);
  const auto code = Answers().Wait(request, kOpenWait);
  return code ? ErrorOfCode(*code) : MidiError::kRefused;
}

class WebOutput final : public MidiOutput {
 public:
  explicit WebOutput(std::string id) : id_(std::move(id)) {}
  ~WebOutput() override {
    MAIN_THREAD_EM_ASM({ wqj5WebMidi.closeOutput(UTF8ToString($0)); }, id_.c_str());
  }
  // The browser takes the message at once, or refuses it (a port unplugged, bytes it will not
  // send).
  MidiError Send(std::span<const uint8_t> message,
                 std::chrono::steady_clock::time_point /*deadline*/) override {
    if (message.empty()) return MidiError::kRefused;
    const int code =
        MAIN_THREAD_EM_ASM_INT({ return wqj5WebMidi.send(UTF8ToString($0), $1, $2); }, id_.c_str(),
                               message.data(), static_cast<int>(message.size()));
    return ErrorOfCode(code);
  }

 private:
  const std::string id_;
};

class WebInput final : public MidiInput {
 public:
  explicit WebInput(int listener) : listener_(listener) {}
  int listener() const { return listener_; }
  ~WebInput() override {
    MAIN_THREAD_EM_ASM({ wqj5WebMidi.closeInput($0); }, listener_);
    OpenInputs().Remove(listener_);
  }

 private:
  const int listener_;
};

}  // namespace

WebMidiAccess WebMidiTransport::RequestAccess(std::chrono::milliseconds timeout) {
  const int request = Answers().Ask();
  MAIN_THREAD_EM_ASM({ wqj5WebMidi.request($0); }, request);
  const auto code = Answers().Wait(request, timeout);
  if (!code) return WebMidiAccess::kNoAnswer;
  switch (*code) {
    case 0:
      return WebMidiAccess::kGranted;
    case 1:
      return WebMidiAccess::kNoWebMidi;
    default:
      return WebMidiAccess::kDenied;
  }
}

std::vector<MidiPort> WebMidiTransport::Outputs() { return Ports(false); }

std::vector<MidiPort> WebMidiTransport::Inputs() { return Ports(true); }

Outcome<std::unique_ptr<MidiOutput>, MidiError> WebMidiTransport::OpenOutput(
    const std::string& key) {
  const auto id = IdOf(key);
  if (!id) return Fail(MidiError::kNoSuchPort);
  const MidiError error = Open(false, *id, 0);
  if (error != MidiError::kNone) return Fail(error);
  return std::make_unique<WebOutput>(*id);
}

Outcome<std::unique_ptr<MidiInput>, MidiError> WebMidiTransport::OpenInput(const std::string& key,
                                                                           MidiHandler handler) {
  const auto id = IdOf(key);
  if (!id) return Fail(MidiError::kNoSuchPort);
  auto input = std::make_unique<WebInput>(OpenInputs().Add(std::move(handler)));
  const MidiError error = Open(true, *id, input->listener());
  if (error != MidiError::kNone) return Fail(error);  // closing it forgets the listener
  return std::unique_ptr<MidiInput>(std::move(input));
}

std::string WebMidiManufacturer(const std::string& key) {
  const auto id = IdOf(key);
  if (!id) return {};
  for (bool inputs : {false, true})
    for (const Listed& port : List(inputs))
      if (port.id == *id) return port.manufacturer;
  return {};
}

}  // namespace wqj5::platform

// Called by the page's script, on the page's thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE void wqj5_web_midi_answer(int request, int code) {
  wqj5::platform::Answers().Give(request, code);
}

EMSCRIPTEN_KEEPALIVE void wqj5_web_midi_message(int listener, const uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return;
  wqj5::platform::OpenInputs().Deliver(listener, {data, static_cast<size_t>(length)});
}

EMSCRIPTEN_KEEPALIVE uint8_t* wqj5_web_midi_alloc(int length) {
  return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length > 0 ? length : 1)));
}

EMSCRIPTEN_KEEPALIVE void wqj5_web_midi_free(uint8_t* data) { std::free(data); }

}  // extern "C"
