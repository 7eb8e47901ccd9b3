// The page side of the host bridge, injected at document start into the application's own pages
// (never into print windows). Each call becomes one JSON message to the host, whose answer
// settles the promise: resolved with the result, or rejected with an Error carrying the host's
// exact text.
#pragma once

#include <string_view>

namespace tarvelo::gtk {

inline constexpr std::string_view kBridgeHandlerName = "tarveloHost";

inline constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tarveloHost;
  if (!channel || Object.prototype.hasOwnProperty.call(window, 'tarveloHost')) return;
  // Taken now, before any page script runs, so a page cannot swap the transport underneath.
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const toError = (reason) =>
    new Error(reason && typeof reason.message === 'string' ? reason.message : String(reason));

  const send = (message) => {
    let text;
    try {
      text = stringify(message);
    } catch (e) {
      return Promise.reject(toError(e));
    }
    return post(text).then(
      (result) => result,
      (reason) => {
        throw toError(reason);
      });
  };

  const host = Object.freeze({
    invoke(command, args) {
      return send({ op: 'invoke', command, args: args === undefined ? {} : args });
    },
    openOutside(url) {
      return send({ op: 'open-outside', url });
    },
    convertFilePath(path) {
      return send({ op: 'convert-file-path', path });
    },
  });
  Object.defineProperty(window, 'tarveloHost', { value: host, enumerable: true });
})();
)JS";

} // namespace tarvelo::gtk
