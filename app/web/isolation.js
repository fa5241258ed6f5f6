// The page's threads need it cross-origin isolated. A server that sends the two headers makes it
// so; on a static host that cannot, the page's service worker (isolation_worker.js) adds them to
// every response, and the page loads once more under it.
(function () {
  if (globalThis.crossOriginIsolated || !('serviceWorker' in navigator)) return;
  if (!window.isSecureContext) return;
  navigator.serviceWorker.register('isolation_worker.js').then(function (registration) {
    if (registration.active && !navigator.serviceWorker.controller) {
      window.location.reload();
      return;
    }
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (!sessionStorage.getItem('wqj5-reloaded')) {
        sessionStorage.setItem('wqj5-reloaded', '1');
        window.location.reload();
      }
    });
  });
})();
