// The browser's side of the unit's lock (named_marker_web.cpp): a Web Lock, shared by the
// origin's tabs. A press of an operation asks for it before the window's logic runs
// (`whilePressed`); the logic claims it (`claim`) when the operation begins, and lets it go
// (`release`) when the operation ends. A thread of the program's (a pair asked who it is) asks
// for it on its own (`ask`). Where the browser has no Web Locks there is no lock, as the native
// programs have none where they have nowhere to keep one.
var wqj5UnitLocks = (function () {
  let pressed = null;  // the press being handled: {name, release}; release null when held elsewhere
  const held = new Map();  // handle -> the function that lets the lock go
  let next = 1;
  function locks() {
    return typeof navigator !== 'undefined' && navigator.locks ? navigator.locks : null;
  }
  return {
    available: function () { return locks() !== null; },
    claim: function (name) {
      if (pressed === null || pressed.name !== name) return -1;
      if (pressed.release === null) return 0;
      const handle = next++;
      held.set(handle, pressed.release);
      pressed.release = null;
      pressed.claimed = true;
      return handle;
    },
    // The lock asked for now, if it is free. `state` is an int in the program's memory: set to 1
    // once the lock is granted, 2 when another holds it; a state the program set to -1 (it gave
    // up waiting) is freed here.
    ask: function (name, state) {
      if (locks() === null) return -1;
      const handle = next++;
      const heap = function () {
        return typeof GROWABLE_HEAP_I32 === 'function' ? GROWABLE_HEAP_I32() : HEAP32;
      };
      locks().request(name, {ifAvailable: true}, function (lock) {
        const answer = lock === null ? 2 : 1;
        if (Atomics.compareExchange(heap(), state >> 2, 0, answer) !== 0) {
          _free(state);
          return undefined;
        }
        if (lock === null) return undefined;
        return new Promise(function (resolve) { held.set(handle, resolve); });
      });
      return handle;
    },
    release: function (handle) {
      const letGo = held.get(handle);
      held.delete(handle);
      if (letGo) letGo();
    },
    // Runs `run` with the lock `name` asked for first: a claim during it takes the lock (or, when
    // another holds it, is told so); a lock that no claim took is let go once `run` returns.
    whilePressed: function (name, run) {
      locks().request(name, {ifAvailable: true}, function (lock) {
        if (lock === null) {
          pressed = {name: name, release: null};
          try {
            run();
          } finally {
            pressed = null;
          }
          return undefined;
        }
        return new Promise(function (resolve) {
          pressed = {name: name, release: resolve, claimed: false};
          const press = pressed;
          try {
            run();
          } finally {
            pressed = null;
            if (!press.claimed) resolve();
          }
        });
      });
    },
  };
})();
globalThis.wqj5UnitLocks = wqj5UnitLocks;
