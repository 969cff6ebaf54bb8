// The manager page's link to the program: App.<Method>(...args) returns a Promise of the
// method's result (rejected with the error text), onEvent(name, callback) receives the
// program's window events, and file dialogs the program asks for are shown in the page.
(function () {
  'use strict';

  const params = new URLSearchParams(window.location.hash.slice(1));
  let token = params.get('token') || '';
  try {
    if (token) sessionStorage.setItem('chorwellBridgeToken', token);
    else token = sessionStorage.getItem('chorwellBridgeToken') || '';
  } catch (e) { /* storage unavailable: keep the token from the address only */ }
  if (params.has('token')) history.replaceState(null, '', window.location.pathname + window.location.search);

  async function call(method, args) {
    let response;
    try {
      response = await fetch('/bridge/call/' + encodeURIComponent(method), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': token },
        body: JSON.stringify(args),
      });
    } catch (e) {
      throw '관리 프로그램에 연결할 수 없습니다';
    }
    let body;
    try {
      body = await response.json();
    } catch (e) {
      throw '관리 프로그램의 응답을 읽을 수 없습니다 (HTTP ' + response.status + ')';
    }
    if (body && Object.prototype.hasOwnProperty.call(body, 'error')) throw body.error;
    return body ? body.result : null;
  }

  window.App = new Proxy({}, {
    get(_, method) {
      if (typeof method !== 'string' || method === 'then') return undefined;
      return (...args) => call(method, args);
    },
  });

  const listeners = new Map();
  window.onEvent = function (name, callback) {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(callback);
    return () => listeners.set(name, listeners.get(name).filter((cb) => cb !== callback));
  };

  function dispatch(name, payload) {
    for (const callback of listeners.get(name) || []) {
      try {
        callback(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  // --- file dialogs asked in the page ---

  function answerDialog(id, path, cancelled) {
    return fetch('/bridge/dialog/' + id, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': token },
      body: JSON.stringify({ path: path, cancelled: cancelled }),
    }).catch(() => {});
  }

  function showDialog(request) {
    const overlay = document.createElement('div');
    overlay.className = 'bridge-dialog-overlay';
    overlay.style.cssText =
      'position:fixed;inset:0;background:rgba(0,0,0,.55);display:flex;align-items:center;' +
      'justify-content:center;z-index:10000;font-family:inherit';
    const box = document.createElement('form');
    box.className = 'bridge-dialog';
    box.style.cssText =
      'background:#0b2a47;color:#fff;border:1px solid #3d6a94;border-radius:10px;padding:20px;' +
      'width:min(520px,90vw);box-shadow:0 10px 30px rgba(0,0,0,.5)';
    const title = document.createElement('h3');
    title.textContent = request.title;
    title.style.cssText = 'margin:0 0 12px;font-size:16px';
    const hint = document.createElement('p');
    const patterns = (request.filters || []).map((f) => f.displayName).join(', ');
    hint.textContent = (request.kind === 'save' ? '저장할 파일 경로' : '열 파일 경로') + (patterns ? ' — ' + patterns : '');
    hint.style.cssText = 'margin:0 0 8px;font-size:13px;color:#b8cde0';
    const input = document.createElement('input');
    input.type = 'text';
    input.name = 'path';
    input.value = request.proposedName || '';
    input.style.cssText =
      'width:100%;box-sizing:border-box;padding:8px;border-radius:6px;border:1px solid #3d6a94;' +
      'background:#001b33;color:#fff;font-size:14px';
    const buttons = document.createElement('div');
    buttons.style.cssText = 'display:flex;justify-content:flex-end;gap:8px;margin-top:14px';
    const ok = document.createElement('button');
    ok.type = 'submit';
    ok.textContent = '확인';
    ok.className = 'bridge-dialog-ok';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = '취소';
    cancel.className = 'bridge-dialog-cancel';
    for (const b of [ok, cancel]) {
      b.style.cssText = 'padding:6px 16px;border-radius:6px;border:0;cursor:pointer;font-size:14px';
    }
    ok.style.background = '#2f80ed';
    ok.style.color = '#fff';
    buttons.append(cancel, ok);
    box.append(title, hint, input, buttons);
    overlay.append(box);
    document.body.append(overlay);
    input.focus();

    const close = (path, cancelled) => {
      overlay.remove();
      answerDialog(request.id, path, cancelled);
    };
    box.addEventListener('submit', (e) => {
      e.preventDefault();
      const path = input.value.trim();
      close(path, path === '');
    });
    cancel.addEventListener('click', () => close('', true));
    overlay.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') close('', true);
    });
  }

  // --- the event stream ---

  const source = new EventSource('/bridge/events?token=' + encodeURIComponent(token));
  source.onmessage = (message) => {
    let frame;
    try {
      frame = JSON.parse(message.data);
    } catch (e) {
      return;
    }
    if (frame.event === 'dialog-request') {
      const show = () => showDialog(frame.payload);
      if (document.body) show();
      else window.addEventListener('DOMContentLoaded', show, { once: true });
      return;
    }
    dispatch(frame.event, frame.payload === null ? undefined : frame.payload);
  };
})();
