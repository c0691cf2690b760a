// Shared by every editor page, loaded after jQuery. An editor lives in the
// dashboard's dialog frame and borrows the dashboard's API password for each
// request under "/wrenlow/api/"; the password is never stored here.
'use strict';

const editorInFrame = window.parent !== window;

function getParameterByName(name) {
  return new URLSearchParams(window.location.search).get(name);
}

function getEditorPassword() {
  if (!editorInFrame) throw new Error('Open this editor from the authenticated dashboard.');
  return window.parent.getEditorPassword(window);
}

function closeEditor() {
  if (editorInFrame) window.parent.closeEditor(window, false);
}

// The password header goes only to this origin's API, never elsewhere.
$.ajaxPrefilter((options, originalOptions, request) => {
  const address = new URL(options.url, window.location.href);
  if (address.origin === window.location.origin && address.pathname.startsWith('/wrenlow/api/'))
    request.setRequestHeader('X-API-Password', getEditorPassword());
});

// One API request: resolves with the reply read as JSON, rejects with
// {timedOut} for a failed request (network, timeout, error status, not JSON).
// GET requests bypass the browser cache; bodies are JSON.
function editorRequest(method, route, body, timeout) {
  return new Promise((resolve, reject) => {
    const settings = {
      url: '/wrenlow/api/' + route,
      method,
      dataType: 'json',
      cache: method !== 'GET',
      timeout: timeout || 0,
    };
    if (body !== undefined) {
      settings.contentType = 'application/json; charset=utf-8';
      settings.data = JSON.stringify(body);
      settings.processData = false;
    }
    try {
      $.ajax(settings)
        .done((reply) => resolve(reply && typeof reply === 'object' ? reply : {}))
        .fail((request, status) => reject({timedOut: status === 'timeout'}));
    } catch (failure) {
      reject({timedOut: false, failure});
    }
  });
}

// A reply's own "error" text, or the page's message when it has none.
function replyError(reply, fallback) {
  return reply && typeof reply === 'object' && 'error' in reply && reply.error !== null ? String(reply.error) : fallback;
}

// A status line's text; errors in the error style.
function setLine(selector, message, isError) {
  $(selector).text(message).toggleClass('error', Boolean(isError));
}

function setStatus(message, isError) {
  setLine('#status', message, isError);
}

function editorText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// Runs the page's start once the document is ready, but only inside the
// dashboard's dialog: on its own the page shows why and loads nothing.
function editorPage(start) {
  $(() => {
    if (!editorInFrame) {
      document.body.replaceChildren(document.createTextNode('Open this editor from the authenticated bot dashboard.'));
      return;
    }
    $(document).on('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        closeEditor();
      }
    });
    start();
  });
}

// Asks before the page is left (reload, closing the tab) while `pending()` holds.
function warnBeforeLeaving(message, pending) {
  window.onbeforeunload = (event) => {
    if (!pending()) return undefined;
    event.preventDefault();
    event.returnValue = message;
    return message;
  };
}
