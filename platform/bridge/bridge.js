// The page bridge. Evaluated at the start of every document before any page
// script; the expression's value is called once with the native post
// function and this run's key, which stay inside the closure.
(function (post, key) {
  'use strict';
  // Taken now, before a page can replace them.
  const Promise_ = Promise;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isView = ArrayBuffer.isView;
  const Uint8Array_ = Uint8Array;
  const ArrayBuffer_ = ArrayBuffer;
  const String_ = String;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;

  function rawBytes(args) {
    if (args instanceof ArrayBuffer_) return new Uint8Array_(args);
    if (isView(args)) return new Uint8Array_(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  function invoke(name, args) {
    return new Promise_(function (resolve, reject) {
      const bytes = rawBytes(args);
      let payload = bytes;
      if (bytes === null) {
        payload = stringify(args === undefined || args === null ? {} : args);
        if (typeof payload !== 'string') {
          throw new TypeError('command arguments cannot be sent as JSON');
        }
      }
      post(String_(name), payload, bytes !== null, key, function settle(fulfilled, text) {
        let value;
        try {
          value = parse(text);
        } catch (error) {
          reject(error);
          return;
        }
        if (fulfilled) resolve(value);
        else reject(value);
      });
    });
  }

  defineProperty(window, '__SHELL_INTERNALS__', {
    value: freeze({ invoke: invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})
