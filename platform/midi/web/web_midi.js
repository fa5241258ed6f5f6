// The page's side of the browser's MIDI service (platform/midi/web/web_midi_transport.cpp): it holds the
// browser's MIDIAccess and does, on the page's thread, what the engine's threads hand it. Codes
// it answers with: 0 done, 1 refused, 2 no such port (or none connected), 3 held elsewhere;
// access: 0 granted, 1 no Web MIDI, 2 refused.
var wqj5WebMidi = (function () {
  let access = null;

  function answer(request, code) {
    _wqj5_web_midi_answer(request, code);
  }
  function ports(inputs) {
    return access === null ? null : inputs ? access.inputs : access.outputs;
  }
  function connected(inputs, id) {
    const list = ports(inputs);
    const port = list === null ? undefined : list.get(id);
    return port !== undefined && port.state === 'connected' ? port : null;
  }
  function toHeap(bytes) {
    const at = _wqj5_web_midi_alloc(bytes.length + 1);
    HEAPU8.set(bytes, at);
    HEAPU8[at + bytes.length] = 0;
    return at;
  }
  const listeners = new Map();  // listener number -> its input port
  const refused = new Map();  // port -> the code of the browser's late refusal to open it
  function openInputRefused() {
    for (const port of listeners.values()) {
      if (refused.has(port)) return refused.get(port);
    }
    return 0;
  }

  return {
    // Asks the browser for access with SysEx: a promise of 0 granted, 1 no Web MIDI, 2 refused.
    ask: function () {
      if (typeof navigator === 'undefined' || typeof navigator.requestMIDIAccess !== 'function')
        return Promise.resolve(1);
      let asked;
      try {
        asked = navigator.requestMIDIAccess({sysex: true});
      } catch (e) {
        return Promise.resolve(2);
      }
      if (!asked || typeof asked.then !== 'function') return Promise.resolve(1);
      return asked.then(function (granted) {
        access = granted;
        return 0;
      }, function () {
        return 2;
      });
    },
    request: function (request) {
      this.ask().then(function (code) {
        answer(request, code);
      });
    },
    access: function () {
      return access;
    },
    // The connected ports as lines "id TAB name TAB manufacturer", in the heap (freed by the
    // caller), or 0 without access.
    list: function (inputs) {
      const list = ports(inputs);
      if (list === null) return 0;
      let text = '';
      list.forEach(function (port) {
        if (port.state !== 'connected') return;
        const clean = function (s) {
          return String(s || '').replace(/[\t\n]/g, ' ');
        };
        text += clean(port.id) + '\t' + clean(port.name) + '\t' + clean(port.manufacturer) + '\n';
      });
      return toHeap(new TextEncoder().encode(text));
    },
    // Opens a port and answers `request` with the browser's word. With `request` 0 (the page's
    // own thread, which cannot wait for a promise) it answers at once, 0 or 2, and a refusal that
    // comes later is kept: sends to that output, or while that input is open, are then refused.
    open: function (inputs, id, request, listener) {
      const port = connected(inputs, id);
      if (port === null) {
        if (request === 0) return 2;
        answer(request, 2);
        return 2;
      }
      refused.delete(port);
      if (inputs) {
        listeners.set(listener, port);
        port.onmidimessage = function (event) {
          if (!listeners.has(listener)) return;
          const data = event.data;
          const at = toHeap(data);
          _wqj5_web_midi_message(listener, at, data.length);
          _wqj5_web_midi_free(at);
        };
      }
      port.open().then(function () {
        if (request !== 0) answer(request, 0);
      }, function (e) {
        const code = e && e.name === 'InvalidAccessError' ? 3 : 1;
        if (request !== 0) {
          answer(request, code);
          return;
        }
        refused.set(port, code);
        if (typeof globalThis.wqj5PortRefused === 'function') globalThis.wqj5PortRefused(port.name);
      });
      return 0;
    },
    closeInput: function (listener) {
      const port = listeners.get(listener);
      listeners.delete(listener);
      if (port === undefined) return;
      port.onmidimessage = null;
      port.close().catch(function () {});
    },
    closeOutput: function (id) {
      const port = connected(false, id);
      if (port !== null) port.close().catch(function () {});
    },
    // Hands one message to the browser: a copy, as the heap is shared between threads.
    send: function (id, at, length) {
      const port = connected(false, id);
      if (port === null) return 2;
      if (refused.has(port)) return refused.get(port);
      if (openInputRefused() !== 0) return openInputRefused();
      try {
        port.send(HEAPU8.slice(at, at + length));
        return 0;
      } catch (e) {
        return 1;
      }
    },
  };
})();
