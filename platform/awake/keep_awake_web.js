// The browser's side of the lock against sleep (keep_awake_web.cpp): while the flash is being
// changed the screen is kept on where the browser can (the Wake Lock API). One request at a time:
// a lock granted after the span has ended is let go at once; a hidden tab may hold none, so the
// lock is asked for again when the tab is shown.
var wqj5KeepAwake = (function () {
  let wakeLock = null;
  let wantAwake = false;
  let wakeRequest = null;
  async function holdWakeLock() {
    if (!wantAwake || wakeLock !== null || wakeRequest !== null ||
        typeof navigator === 'undefined' || !('wakeLock' in navigator))
      return;
    let lock = null;
    try {
      wakeRequest = navigator.wakeLock.request('screen');
      lock = await wakeRequest;
    } catch (e) {
      lock = null;  // a hidden tab may not hold one: asked again when shown
    }
    wakeRequest = null;
    if (lock === null) return;
    if (!wantAwake) {
      lock.release();
      return;
    }
    wakeLock = lock;
    lock.addEventListener('release', function () {
      if (wakeLock === lock) wakeLock = null;
    });
  }
  if (typeof document !== 'undefined') {
    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState === 'visible') holdWakeLock();
    });
  }
  return function (on) {
    wantAwake = on;
    if (on) {
      holdWakeLock();
    } else if (wakeLock !== null) {
      const lock = wakeLock;
      wakeLock = null;
      lock.release();
    }
  };
})();
globalThis.wqj5KeepAwake = wqj5KeepAwake;
