// The page's threads need it cross-origin isolated. A server that sends the two headers makes it
// so; on a static host that cannot, the page's service worker (isolation_worker.js) adds them to
// every response, and the page loads once more under it. It loads at most once more: where the
// worker is not used (a hard reload bypasses it, a private window may have no workers) the page
// says in one line why it cannot run and what to do, instead of loading again and again.
(function () {
  const kReloaded = 'wqj5-isolation-reloaded';
  function remember(key, value) {
    try {
      if (value === null) sessionStorage.removeItem(key);
      else sessionStorage.setItem(key, value);
      return true;
    } catch (e) {
      return false;  // no storage: no reload either, since it could not be counted
    }
  }
  function reloadedOnce() {
    try {
      return sessionStorage.getItem(kReloaded) === '1';
    } catch (e) {
      return true;
    }
  }
  function cannotRun(why) {
    const line = 'This page cannot run here: ' + why;
    globalThis.wqj5IsolationProblem = line;
    document.documentElement.classList.add('cannot-run');
    function show() {
      const at = document.getElementById('wqj5-refused');
      if (at) at.textContent = line;
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', show);
    else show();
  }
  function reloadOnce(why) {
    if (!reloadedOnce() && remember(kReloaded, '1')) {
      window.location.reload();
      return;
    }
    cannotRun(why);
  }
  const kOrdinary = 'open it in an ordinary (not private) window of Chrome, Edge or Firefox, ' +
      'and reload it with F5 rather than a hard reload.';
  if (globalThis.crossOriginIsolated) {
    remember(kReloaded, null);
    return;
  }
  if (!window.isSecureContext) {
    cannotRun('the browser allows its threads only on https:// addresses (or this computer\'s ' +
              'own): open it from an https:// address.');
    return;
  }
  if (!('serviceWorker' in navigator)) {
    cannotRun('the browser gives it no service worker, which it needs on this host: ' + kOrdinary);
    return;
  }
  const kBypassed = 'the browser did not let its service worker isolate it (a hard reload ' +
      'bypasses it): ' + kOrdinary;
  navigator.serviceWorker.register('isolation_worker.js').then(function (registration) {
    if (registration.active && !navigator.serviceWorker.controller) {
      reloadOnce(kBypassed);
      return;
    }
    if (navigator.serviceWorker.controller) {
      // Under the worker but still not isolated: another load will not change that.
      cannotRun('the host\'s responses could not be made cross-origin isolated: ' + kOrdinary);
      return;
    }
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      reloadOnce(kBypassed);
    });
  }, function () {
    cannotRun('the browser refused the page\'s service worker, which it needs on this host: ' +
              kOrdinary);
  });
})();
