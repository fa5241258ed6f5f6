// A stand-in for the browser's navigator.requestMIDIAccess, for the Web MIDI transport's tests
// under Node. wqj5StandIn.setMode says how access is answered: 'grant', 'deny', 'silent' (never),
// 'none' (no Web MIDI at all). Its ports: output "loop" hands each message to input "loop"; output
// "busy" is held by another program; "gone" is listed but disconnected.
var wqj5StandIn = {mode: 'grant', sent: 0};
(function () {
  function port(id, name, type, manufacturer) {
    return {
      id: id, name: name, type: type, manufacturer: manufacturer, state: 'connected',
      onmidimessage: null,
      open: function () {
        return id === 'busy' ? Promise.reject({name: 'InvalidAccessError'}) : Promise.resolve(this);
      },
      close: function () { return Promise.resolve(this); },
    };
  }
  const loopIn = port('loop', 'Loop In', 'input', 'Stand-in');
  const loopOut = port('loop', 'Loop Out with a name longer than thirty-one', 'output', 'Stand-in');
  loopOut.send = function (data) {
    if (this.state !== 'connected') throw {name: 'InvalidStateError'};
    wqj5StandIn.sent++;
    const copy = Uint8Array.from(data);
    setTimeout(function () {
      if (loopIn.onmidimessage) loopIn.onmidimessage({data: copy});
    }, 1);
  };
  const busy = port('busy', 'Busy Out', 'output', '');
  busy.send = function () {};
  const gone = port('gone', 'Gone Out', 'output', '');
  gone.state = 'disconnected';
  const access = {
    inputs: new Map([['loop', loopIn]]),
    outputs: new Map([['loop', loopOut], ['busy', busy], ['gone', gone]]),
  };
  wqj5StandIn.unplug = function () { loopOut.state = 'disconnected'; loopIn.state = 'disconnected'; };
  wqj5StandIn.plug = function () { loopOut.state = 'connected'; loopIn.state = 'connected'; };
  wqj5StandIn.speak = function (bytes) {
    if (loopIn.onmidimessage) loopIn.onmidimessage({data: Uint8Array.from(bytes)});
  };
  function requestMIDIAccess(options) {
    if (!options || options.sysex !== true) return Promise.reject({name: 'NotAllowedError'});
    if (wqj5StandIn.mode === 'deny') return Promise.reject({name: 'NotAllowedError'});
    if (wqj5StandIn.mode === 'silent') return new Promise(function () {});
    return Promise.resolve(access);
  }
  globalThis.navigator = {requestMIDIAccess: requestMIDIAccess};
  wqj5StandIn.setMode = function (mode) {
    wqj5StandIn.mode = mode;
    globalThis.navigator.requestMIDIAccess = mode === 'none' ? undefined : requestMIDIAccess;
  };
})();
