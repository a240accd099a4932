// The global page API. Runs after the bridge at the start of every document;
// each area forwards to the bridge's invoke.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  if (!internals || typeof internals.invoke !== 'function') return;
  const bridgeInvoke = internals.invoke;

  const core = Object.freeze({
    invoke: function invoke(name, args, options) {
      return bridgeInvoke(name, args, options);
    },
  });

  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({ core: core }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
