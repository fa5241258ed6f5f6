// A stand-in for the browser's navigator.requestMIDIAccess, installed before the test page's
// scripts: access with SysEx is granted, and its ports are the system's "Midi Through Port-0"
// and a WQJ-5 emulated inside the test page (tests/web/page_unit.cpp). Set before it, the
// object globalThis.wqj5UnitSetup may give the unit's port names and manufacturer
// ({inName, outName, manufacturer}), faults in the emulator's words ({faults: [...]}), and that
// another program holds the unit's output ({held: true}), more pairs of ports that answer
// nothing ({extra: [{inName, outName, manufacturer}]}), and that the unit is plugged in only
// after the page has opened ({late: true}, then plugIn()).
// wqj5UnitStandIn counts what reaches each output, plugs the unit in and unplugs it
// (onstatechange).
var wqj5UnitStandIn = (function () {
  const setup = Object.assign({
    inName: 'MIDIIN2 (TAVO WQJ-5)',
    outName: 'MIDIOUT2 (TAVO WQJ-5)',
    manufacturer: 'TAVO',
    faults: [],
    held: false,
    extra: [],
    late: false,
  }, globalThis.wqj5UnitSetup || {});
  const sent = {unit: 0, through: 0};
  if (setup.extra.length > 0) sent.extra = 0;
  let access = null;
  // The heap as it is now: with threads a growth elsewhere replaces the buffer.
  function heap() {
    return typeof GROWABLE_HEAP_U8 === 'function' ? GROWABLE_HEAP_U8() : HEAPU8;
  }
  function toHeap(bytes) {
    const at = _wqj5_web_midi_alloc(bytes.length + 1);
    heap().set(bytes, at);
    heap()[at + bytes.length] = 0;
    return at;
  }
  function port(id, name, type, manufacturer) {
    return {
      id: id, name: name, type: type, manufacturer: manufacturer, state: 'connected',
      connection: 'closed', onmidimessage: null,
      open: function () {
        if (setup.held && this === unitOut) {
          return Promise.reject(new DOMException('held', 'InvalidAccessError'));
        }
        this.connection = 'open';
        return Promise.resolve(this);
      },
      close: function () {
        this.connection = 'closed';
        return Promise.resolve(this);
      },
    };
  }
  const unitIn = port('unit-in', setup.inName, 'input', setup.manufacturer);
  const unitOut = port('unit-out', setup.outName, 'output', setup.manufacturer);
  const throughIn = port('through-in', 'Midi Through Port-0', 'input', '');
  const throughOut = port('through-out', 'Midi Through Port-0', 'output', '');
  unitOut.send = function (data) {
    if (this.state !== 'connected') throw new DOMException('unplugged', 'InvalidStateError');
    sent.unit++;
    const at = toHeap(Uint8Array.from(data));
    _wqj5_test_unit_send(at, data.length);
    _wqj5_web_midi_free(at);
  };
  throughOut.send = function () {
    sent.through++;
  };
  const extras = setup.extra.map(function (pair, i) {
    const input = port('extra-in-' + i, pair.inName, 'input', pair.manufacturer || '');
    const output = port('extra-out-' + i, pair.outName, 'output', pair.manufacturer || '');
    output.send = function () {
      sent.extra++;
    };
    return [input, output];
  });

  Navigator.prototype.requestMIDIAccess = function (options) {
    if (!options || options.sysex !== true) return Promise.reject(new DOMException('', 'NotAllowedError'));
    if (access === null) {
      _wqj5_test_unit_plug();
      for (const fault of setup.faults) {
        const at = toHeap(new TextEncoder().encode(fault));
        if (!_wqj5_test_unit_fault(at)) throw new Error('not a fault: ' + fault);
        _wqj5_web_midi_free(at);
      }
      access = {
        inputs: new Map([['through-in', throughIn]]),
        outputs: new Map([['through-out', throughOut]]),
        onstatechange: null,
        sysexEnabled: true,
      };
      for (const [input, output] of extras) {
        access.inputs.set(input.id, input);
        access.outputs.set(output.id, output);
      }
      if (!setup.late) plugIn();
    }
    return Promise.resolve(access);
  };

  function plugIn() {
    if (access.inputs.has('unit-in')) return;
    access.inputs.set('unit-in', unitIn);
    access.outputs.set('unit-out', unitOut);
    for (const p of [unitIn, unitOut]) {
      if (access.onstatechange) access.onstatechange({port: p});
    }
  }

  return {
    sent: sent,
    // The unit plugged in after the page opened, as the browser reports it.
    plugIn: plugIn,
    // A message of the unit's, on the page's thread.
    toHost: function (bytes) {
      if (unitIn.state === 'connected' && unitIn.onmidimessage) unitIn.onmidimessage({data: bytes});
    },
    // The cable pulled: both ports disconnected, as the browser reports it.
    unplug: function () {
      for (const p of [unitIn, unitOut]) {
        p.state = 'disconnected';
        if (access && access.onstatechange) access.onstatechange({port: p});
      }
    },
    received: function () {
      return _wqj5_test_unit_received();
    },
    // SHA-256 of MAIN's flash, in hex.
    mainDigest: async function () {
      const at = _wqj5_test_unit_main();
      const bytes = heap().slice(at, at + 0x100000);
      _wqj5_web_midi_free(at);
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      return Array.from(digest, function (b) { return b.toString(16).padStart(2, '0'); }).join('');
    },
  };
})();
