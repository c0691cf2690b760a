// The dashboard: signs in over the event WebSocket, keeps one card per bot live
// from the server's events, exports and imports bot configurations over the
// HTTP API and hosts the editor pages in a modal dialog. Everything built from
// data is set as text, never as HTML. The password lives only in its field.
'use strict';

const reconnectDelay = 10000;
const heartbeatInterval = 20000;
const fileModePort = 6553;

let connection = null;
let debugMode = false;
let reconnectTimer = null;
let heartbeatTimer = null;
const detailsState = new Map();  // bot identifier -> details section open
let authenticated = false;
let signInPending = false;
let importing = false;

const pageHost = window.location.hostname;
const pageProtocol = window.location.protocol;
const pagePort = window.location.port;
const webSocketScheme = pageProtocol.startsWith('https') ? 'wss' : 'ws';
let httpBase = '';

const cards = new Map();  // bot identifier -> card parts

const element = (id) => document.getElementById(id);

function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function debugLog(...parts) {
  if (debugMode) console.log(...parts);
}

// ---------------------------------------------------------------------------
// Connection

function setConnectionState(text, connected) {
  const label = element('connectionState');
  label.textContent = text;
  label.classList.toggle('connected', connected);
}

// Opened from a file, the page talks to the program on this machine's default port.
function socketAddress() {
  if (debugMode) return 'ws://127.0.0.1:' + fileModePort + '/wrenlow/';
  const port = pagePort ? ':' + pagePort : '';
  return webSocketScheme + '://' + window.location.host.replace(/:\d+$/, '') + port + '/wrenlow/';
}

function send(message) {
  if (!connection || connection.readyState !== WebSocket.OPEN) return;
  if (message.command !== 'auth') debugLog('sent', message);
  connection.send(JSON.stringify(message));
}

// A sign-in asked for while the socket is still connecting goes out once it opens.
function sendAuth() {
  signInPending = !connection || connection.readyState !== WebSocket.OPEN;
  if (!signInPending) send({command: 'auth', password: element('password').value});
}

function scheduleReconnect() {
  if (reconnectTimer) clearTimeout(reconnectTimer);
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null;
    openSocket();
  }, reconnectDelay);
}

function startHeartbeat() {
  stopHeartbeat();
  heartbeatTimer = setInterval(() => {
    if (connection && connection.readyState === WebSocket.OPEN) send({command: 'ping'});
  }, heartbeatInterval);
}

function stopHeartbeat() {
  if (heartbeatTimer) clearInterval(heartbeatTimer);
  heartbeatTimer = null;
}

function socketClosed(code, reason) {
  stopHeartbeat();
  authenticated = false;
  setConnectionState('Reconnecting...', false);
  console.log('WebSocket closed', code, reason);
  scheduleReconnect();
}

function openSocket() {
  if (connection && (connection.readyState === WebSocket.CONNECTING || connection.readyState === WebSocket.OPEN)) return;
  if (reconnectTimer) {
    clearTimeout(reconnectTimer);
    reconnectTimer = null;
  }
  let socket;
  try {
    socket = new WebSocket(socketAddress());
  } catch (failure) {
    connection = null;
    socketClosed(0, String(failure));
    return;
  }
  connection = socket;
  socket.onopen = () => {
    if (connection !== socket) return;
    setConnectionState('Ready to sign in', true);
    if (signInPending || element('signIn').hidden) sendAuth();
  };
  socket.onerror = () => {
    if (connection !== socket) return;
    setConnectionState('Connection unavailable', false);
  };
  socket.onclose = (event) => {
    if (connection !== socket) return;
    connection = null;
    socketClosed(event.code, event.reason);
  };
  socket.onmessage = (event) => {
    if (connection !== socket) return;
    let message;
    try {
      message = JSON.parse(event.data);
    } catch (failure) {
      debugLog('unreadable message', event.data);
      return;
    }
    debugLog('received', message);
    handleEvent(message);
  };
}

// ---------------------------------------------------------------------------
// Server events

function handleEvent(message) {
  if (!message || typeof message !== 'object') return;
  switch (message.action) {
    case 'authOk': return onAuthOk();
    case 'authFail': return onAuthFail(message.error);
    case 'usageTotals': return showTotals(message.usage);
    case 'botAdded':
      addCard(message.id);
      fillCard(message.id, message.stats);
      return updateBotCount();
    case 'botStats': return fillCard(message.id, message.stats);
    case 'botRemoved': return removeCard(message.id);
    default: return undefined;
  }
}

function onAuthOk() {
  authenticated = true;
  startHeartbeat();
  const cost = element('totalCost');
  cost.textContent = 'Total Cost Estimate: loading...';
  cost.removeAttribute('title');
  cost.hidden = false;
  for (const [id, card] of cards) detailsState.set(id, card.details.open);
  for (const id of Array.from(cards.keys())) dropCard(id);
  updateBotCount();
  setConnectionState('Live updates', true);
  element('signInError').textContent = '';
  element('signIn').hidden = true;
  element('workspace').hidden = false;
  for (const id of ['masterConfigButton', 'importButton', 'launchButton']) element(id).hidden = false;
}

function onAuthFail(error) {
  authenticated = false;
  stopHeartbeat();
  detailsState.clear();
  element('totalCost').hidden = true;
  closeEditor(undefined, true);
  element('signIn').hidden = false;
  element('workspace').hidden = true;
  for (const id of ['masterConfigButton', 'importButton', 'launchButton']) element(id).hidden = true;
  element('signInError').textContent = error === undefined || error === null ? '' : String(error);
  setConnectionState('Sign in required', true);
}

function money(value) {
  const number = Number(value);
  return (Number.isFinite(number) ? number : 0).toFixed(6);
}

function count(value) {
  const number = Number(value);
  return (Number.isFinite(number) ? number : 0).toLocaleString();
}

function positive(value) {
  return Number(value) > 0;
}

function showTotals(usage) {
  const totals = usage && typeof usage === 'object' ? usage : {};
  const incomplete = positive(totals.unpricedTokensSpent) || positive(totals.untrackedRequests) ||
                     'trackingError' in totals;
  const label = element('totalCost');
  label.textContent = 'Total Cost Estimate: $' + money(totals.costEstimate) + ' USD' + (incomplete ? ' (incomplete)' : '');
  label.title = 'Historical estimate across all bots, including removed bots. Not a billing total.' +
                (incomplete ? ' Some usage is unpriced, untracked, or not persisted.' : '');
  label.hidden = !authenticated;
}

// ---------------------------------------------------------------------------
// Bot cards

function addCard(id) {
  if (typeof id !== 'string' || cards.has(id)) return;
  const root = make('article', 'bot-card');
  root.dataset.botId = id;

  const head = make('div', 'bot-card-head');
  const lamp = make('img');
  lamp.alt = '';
  lamp.src = 'DISCONNECTED.svg';
  const titles = make('div');
  const nickname = make('h2');
  const model = make('div', 'line model');
  const server = make('div', 'line server');
  titles.append(nickname, model, server);
  const status = make('span', 'bot-status');
  head.append(lamp, titles, status);

  const stats = make('div', 'stats');

  const editors = make('div', 'button-row editors');
  const editorButton = (label, page) => {
    const button = make('button', '', label);
    button.type = 'button';
    button.addEventListener('click', () => openEditor(page, label, id));
    editors.append(button);
  };
  editorButton('Edit Model/Prompt', 'preamble.html');
  editorButton('Notes', 'notes.html');
  editorButton('Channels', 'channels.html');
  editorButton('Tools', 'tools.html');

  const lifecycle = make('div', 'button-row lifecycle');
  const toggle = make('button', 'toggle', 'Disable');
  toggle.type = 'button';
  toggle.addEventListener('click', () => toggleBot(id));
  const exportButton = make('button', 'export', 'Export Bot');
  exportButton.type = 'button';
  exportButton.addEventListener('click', () => exportBot(id));
  const remove = make('button', 'danger delete', 'Delete');
  remove.type = 'button';
  remove.addEventListener('click', () => {
    if (window.confirm('Are you sure you want to delete this bot?')) send({command: 'remove', id});
  });
  lifecycle.append(toggle, exportButton, remove);

  root.append(head, stats, editors, lifecycle);
  element('botGrid').append(root);

  const card = {root, lamp, nickname, model, server, status, stats, toggle, details: null, enabled: true};
  cards.set(id, card);
  renderStats(id, card, {});
}

function fillCard(id, stats) {
  const card = cards.get(id);
  if (!card) return;
  const summary = stats && typeof stats === 'object' ? stats : {};
  card.nickname.textContent = text(summary.nickname);
  card.model.textContent = text(summary.model);
  card.server.textContent = text(summary.ircServer) || id;

  const disabled = summary.enabled === false;
  const error = summary.status === 'ERROR';
  const connected = !disabled && summary.status === 'CONNECTED';
  card.status.textContent = disabled ? 'Disabled' : connected ? 'Connected' : error ? 'Connection error' : 'Disconnected';
  card.status.classList.toggle('connected', connected);
  card.status.classList.toggle('error', error && !disabled);
  card.status.classList.toggle('disconnected', !connected && !(error && !disabled));
  card.lamp.src = connected ? 'CONNECTED.svg' : error ? 'ERROR.svg' : 'DISCONNECTED.svg';

  card.enabled = !disabled;
  card.toggle.textContent = disabled ? 'Enable' : 'Disable';
  renderStats(id, card, summary);
}

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

function tile(label, value) {
  const node = make('div', 'tile');
  node.append(make('div', 'label', label), make('div', 'value', value));
  return node;
}

// Only the statistics block is rebuilt on every event; the details section keeps
// its open state through the details state map.
function renderStats(id, card, summary) {
  if (card.details) detailsState.set(id, card.details.open);
  const usage = summary.usage && typeof summary.usage === 'object' ? summary.usage : null;

  const tiles = make('div', 'stats-tiles');
  tiles.append(tile('Messages Handled', count(summary.messagesHandled)), tile('Messages Seen', count(summary.messagesSeen)));
  if (usage) tiles.append(tile('AI Tokens', count(usage.tokensSpent)), tile('Est. Cost (USD)', '$' + money(usage.costEstimate)));

  const details = make('details', 'details');
  details.open = detailsState.get(id) === true;
  details.addEventListener('toggle', () => detailsState.set(id, details.open));
  const title = make('summary', '', 'Activity & usage details');
  if (positive(summary.errorCount)) title.append(make('span', 'error-count', ' (' + count(summary.errorCount) + ' errors)'));
  const list = make('dl');
  const row = (label, value) => list.append(make('dt', '', label), make('dd', '', value));
  row('Errors', count(summary.errorCount));
  if (usage) {
    row('Input / Output', count(usage.inputTokensSpent) + ' / ' + count(usage.outputTokensSpent));
    row('Cached Input', count(usage.cachedTokensSpent));
    row('AI Requests', count(usage.requests));
  }
  details.append(title, list);

  const block = [tiles, details];
  if (usage) {
    if (positive(usage.unpricedTokensSpent))
      block.push(make('div', 'warning', 'Unpriced Tokens: ' + count(usage.unpricedTokensSpent) + '. Cost estimate is incomplete.'));
    if (positive(usage.untrackedRequests))
      block.push(make('div', 'warning', 'Missing Usage: ' + count(usage.untrackedRequests) + ' request(s).'));
    if ('trackingError' in usage) block.push(make('div', 'warning', 'Usage save failed; check server logs.'));
  }
  card.stats.replaceChildren(...block);
  card.details = details;
}

function dropCard(id) {
  const card = cards.get(id);
  if (!card) return;
  card.root.remove();
  cards.delete(id);
}

function removeCard(id) {
  dropCard(id);
  detailsState.delete(id);
  updateBotCount();
}

function updateBotCount() {
  const n = cards.size;
  element('botCount').textContent = n + (n === 1 ? ' bot' : ' bots');
  element('emptyState').hidden = n !== 0;
}

function toggleBot(id) {
  const card = cards.get(id);
  if (!card) return;
  if (card.enabled) {
    if (window.confirm('Are you sure you want to disable this bot? It will disconnect from IRC until enabled again.'))
      send({command: 'disable', id});
  } else {
    send({command: 'enable', id});
  }
}

// ---------------------------------------------------------------------------
// Export and import over the HTTP API

function setWorkspaceStatus(message, isError) {
  const status = element('workspaceStatus');
  status.textContent = message;
  status.classList.toggle('error', Boolean(isError));
}

async function apiRequest(route, body) {
  if (!authenticated) throw new Error('Sign in before importing or exporting bots.');
  const options = {
    method: body === undefined ? 'GET' : 'POST',
    cache: 'no-store',
    headers: {'X-API-Password': element('password').value, 'Content-Type': 'application/json'},
  };
  if (body !== undefined) options.body = JSON.stringify(body);
  const response = await fetch(httpBase + '/wrenlow/api/' + route, options);
  let reply = null;
  try {
    reply = await response.json();
  } catch (failure) {
    if (response.ok) throw failure;
  }
  if (reply && typeof reply === 'object' && 'error' in reply) throw new Error(text(reply.error));
  if (!response.ok) throw new Error('Bot configuration request failed (HTTP ' + response.status + ').');
  return reply;
}

async function exportBot(id) {
  if (!window.confirm('Export this bot? The JSON file includes saved IRC passwords and channel keys. Keep it private.')) return;
  try {
    const settings = await apiRequest('bot/' + encodeURIComponent(id) + '/export/');
    const blob = new Blob([JSON.stringify(settings, null, 2) + '\n'], {type: 'application/json'});
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = id + '.json';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    setWorkspaceStatus('Exported ' + id + '.json. Keep this file private.', false);
  } catch (failure) {
    setWorkspaceStatus('Unable to export bot: ' + failure.message, true);
  }
}

function startImport() {
  if (importing) return;
  const chooser = element('importFile');
  chooser.value = '';
  chooser.click();
}

async function importFile(file) {
  if (importing || !file) return;
  importing = true;
  element('importButton').disabled = true;
  try {
    const content = (await file.text()).replace(/^\uFEFF/, '');
    let botOptions;
    try {
      botOptions = JSON.parse(content);
    } catch (failure) {
      botOptions = null;
    }
    if (!botOptions || typeof botOptions !== 'object' || Array.isArray(botOptions))
      throw new Error('Select a JSON object containing one bot configuration.');
    const answer = window.prompt('Bot identifier for the import (existing bots will not be overwritten):',
                                 file.name.replace(/\.json$/i, ''));
    if (answer === null) return;
    const id = answer.trim();
    if (!id) throw new Error('Enter a bot identifier.');
    if (!window.confirm('Import "' + id + '"? It will stay disabled until you enable it. Only import configurations you trust.'))
      return;
    setWorkspaceStatus('Importing ' + id + '...', false);
    const reply = await apiRequest('bots/import/', {id, botOptions});
    addCard(reply.id);
    fillCard(reply.id, reply.bot);
    updateBotCount();
    setWorkspaceStatus('Imported ' + text(reply.id) + '.', false);
  } catch (failure) {
    setWorkspaceStatus('Unable to import bot: ' + failure.message, true);
  } finally {
    importing = false;
    element('importButton').disabled = false;
  }
}

// ---------------------------------------------------------------------------
// Editor dialog

function editorWindow() {
  return element('editorFrame').contentWindow;
}

function openEditor(page, title, botId) {
  if (!authenticated) return;
  const dialog = element('editorDialog');
  if (dialog.open && !closeEditor(undefined, false)) return;
  element('editorTitle').textContent = title;
  const frame = element('editorFrame');
  frame.title = title;
  frame.src = page + (botId === undefined || botId === null ? '' : '?id=' + encodeURIComponent(botId));
  if (!dialog.open) dialog.showModal();
}

// Offered to the editor page in the dialog: the password goes only to that frame.
function getEditorPassword(source) {
  const dialog = element('editorDialog');
  if (!authenticated || !dialog.open || !source || source !== editorWindow())
    throw new Error('Editor is not authenticated.');
  return element('password').value;
}

// Offered to the editor page too; true when the dialog is closed afterwards.
function closeEditor(source, force) {
  const dialog = element('editorDialog');
  const editor = editorWindow();
  if (source !== undefined && source !== null && source !== editor) return false;
  if (!dialog.open) return true;
  if (!force) {
    try {
      if (editor && typeof editor.editorCanClose === 'function' && editor.editorCanClose() === false) return false;
    } catch (failure) {
      console.log('editorCanClose failed', failure);
    }
  }
  dialog.close();
  resetEditorFrame();
  return true;
}

// Ends the editor page, and with it its polls, without its leave-page warning.
function resetEditorFrame() {
  const frame = element('editorFrame');
  try {
    if (frame.contentWindow) frame.contentWindow.onbeforeunload = null;
  } catch (failure) {
    // A page of another origin keeps its own handlers.
  }
  if (frame.getAttribute('src') !== 'about:blank') frame.src = 'about:blank';
}

window.getEditorPassword = getEditorPassword;
window.closeEditor = closeEditor;

// ---------------------------------------------------------------------------
// Start

function start() {
  const dialog = element('editorDialog');
  // The close event comes later; an editor opened meanwhile keeps its page.
  dialog.addEventListener('close', () => {
    if (!dialog.open) resetEditorFrame();
  });
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    closeEditor();
  });
  element('editorClose').addEventListener('click', () => closeEditor());

  element('importFile').addEventListener('change', (event) => importFile(event.target.files[0]));
  element('importButton').addEventListener('click', startImport);
  element('masterConfigButton').addEventListener('click', () => openEditor('master.html', 'Master Config'));
  element('launchButton').addEventListener('click', () => openEditor('launch.html', 'Launch Bot'));
  element('emptyLaunchButton').addEventListener('click', () => openEditor('launch.html', 'Launch Bot'));
  element('signInForm').addEventListener('submit', (event) => {
    event.preventDefault();
    if (!connection || connection.readyState !== WebSocket.OPEN) openSocket();
    sendAuth();
  });

  if (!pageHost) {
    debugMode = true;
    httpBase = 'http://127.0.0.1:' + fileModePort;
  }
  openSocket();
}

start();
