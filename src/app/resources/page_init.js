// Added to every page of the window before its own scripts: the global host
// API object with the mode the page runs in ("window" or "browser") and the
// session the page holds, link opening through the opener in the window, and
// alert/confirm through the host's dialogs.
(function () {
  if (window.__VZ_HOST__) return;
  // The one-time link's page left the session in this tab's session storage,
  // which no other origin (another port included) can read and a reload keeps.
  var session = null;
  try {
    var kept = JSON.parse(window.sessionStorage.getItem('vz.session') || 'null');
    if (kept && typeof kept.secret === 'string' && typeof kept.read === 'string') {
      session = Object.freeze({ secret: kept.secret, read: kept.read });
    }
  } catch (e) {
    session = null;
  }
  // What the page keeps for later (the host's: shell/host/pageStorage.ts), read before the page's first
  // paint so that the kept theme and settings are there from its first frame. One loopback read, made
  // synchronous on purpose: nothing of the page may run before it. Null when it could not be read; the
  // page then asks again.
  var pageItems = null;
  if (session) {
    try {
      var request = new XMLHttpRequest();
      request.open('GET', '/page-storage', false);
      request.setRequestHeader('X-Vz-Session', session.secret);
      request.send();
      var answer = request.status === 200 ? JSON.parse(request.responseText) : null;
      if (answer && answer.items && typeof answer.items === 'object') pageItems = Object.freeze(answer.items);
    } catch (e) {
      pageItems = null;
    }
  }
  function invoke(cmd, args) {
    var headers = { 'Content-Type': 'application/json' };
    if (session) headers['X-Vz-Session'] = session.secret;
    return fetch('/ipc?cmd=' + encodeURIComponent(cmd), {
      method: 'POST',
      headers: headers,
      body: JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args }),
    }).then(function (response) {
      return response.text().then(function (text) {
        var value = text ? JSON.parse(text) : null;
        if (!response.ok) throw value;
        return value;
      });
    });
  }
  function snake(name) {
    return name.replace(/[A-Z]/g, function (c) { return '_' + c.toLowerCase(); });
  }
  function service(name) {
    return new Proxy({}, {
      get: function (_, op) {
        if (typeof op !== 'string') return undefined;
        return function (args) { return invoke('plugin:' + name + '|' + snake(op), args); };
      },
    });
  }
  var mode = '__VZ_PAGE_MODE__';
  var api = { core: { invoke: invoke }, mode: mode, session: session, pageItems: pageItems };
  ['app', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window',
   'dialog', 'opener', 'updater'].forEach(function (name) { api[name] = service(name === 'webviewWindow' ? 'window' : name); });
  Object.defineProperty(window, '__VZ_HOST__', { value: Object.freeze(api) });

  var opened = ['http:', 'https:', 'mailto:', 'tel:'];
  // In a browser its own tabs are the right place for links.
  if (mode === 'window') window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = event.target && event.target.closest ? event.target.closest('a') : null;
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try { url = new URL(link.href, window.location.href); } catch (e) { return; }
    if (opened.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href });
  });

  window.alert = function (message) { invoke('plugin:dialog|message', { message: String(message) }); };
  window.confirm = function (message) { return invoke('plugin:dialog|confirm', { message: String(message) }); };
})();
