// The bot settings editor: launches a new bot ("launch.html", no "id") or edits
// one bot's settings ("preamble.html?id=..."), with the form "bot-fields.html".
'use strict';

const checkBoxFields = ['acceptInvites', 'greet', 'privateMessages', 'greetPublic', 'secure', 'gptEnabled', 'enabled'];
const textFields = ['server', 'nickname', 'user', 'realName', 'operatorName', 'definitionServer', 'modelsApiUrl',
                    'responsesApiUrl'];
const numberFields = [
  {key: 'port', min: 1, max: 65535},
  {key: 'contextDepth', min: 0, max: 255},
  {key: 'followUpSeconds', min: 0, max: 2147483647},
  {key: 'replyCooldownSeconds', min: 0, max: 2147483647},
  {key: 'openQuestionSeconds', min: 0, max: 2147483647},
  {key: 'maxToolRounds', min: 1, max: 2147483647},
];
const listFields = ['ignore', 'aliases', 'botOps'];
const defaultModel = 'gpt-3.5-turbo';

const botId = getParameterByName('id');
const launching = botId === null;
let ready = false;
let saving = false;
let manualModel = false;
let snapshot = null;

const field = (key) => document.getElementById('field-' + key);


function setEnabled(enabled) {
  $('#fields').find('input, select, textarea, button').prop('disabled', !enabled);
  $('#saveButton').prop('disabled', !enabled);
}

// Pieces split at the separators, trimmed, empty ones and repeats dropped.
function splitList(text, separators) {
  const seen = [];
  for (const piece of text.split(separators)) {
    const name = piece.trim();
    if (name && !seen.includes(name)) seen.push(name);
  }
  return seen;
}

function editorState() {
  const state = {
    model: manualModel ? field('manualModel').value : field('model').value,
    preamble: field('systemPreamble').value,
    gptTools: $('#toolBoxes input:checked').map((index, box) => box.value).get(),
  };
  for (const key of checkBoxFields) state[key] = field(key).checked;
  for (const key of textFields) state[key] = field(key).value.trim();
  for (const {key} of numberFields) state[key] = Number(field(key).value);
  state.ignore = splitList(field('ignore').value, /[\s,]+/);
  state.aliases = splitList(field('aliases').value, /[\r\n,]+/);
  state.botOps = splitList(field('botOps').value, /[\s,]+/);
  state.password = field('password').value;
  state.operatorPassword = field('operatorPassword').value;
  state.clearPassword = field('clearPassword').checked;
  state.clearOperatorPassword = field('clearOperatorPassword').checked;
  state.reconnect = field('reconnect').checked;
  if (launching) state.botId = field('botId').value.trim();
  return state;
}

const stateText = () => JSON.stringify(editorState());
const changed = () => ready && snapshot !== stateText();

// ---------------------------------------------------------------------------
// Load

function loaded() {
  $('#heading').text(launching ? 'Launch Bot' : 'Edit Bot');
  $('#saveButton').text(launching ? 'Launch Bot' : 'Save').prop('disabled', true).on('click', save);
  setStatus('Loading bot settings...');
  $('#fields').load('bot-fields.html', (response, outcome) => {
    if (outcome === 'error') {
      setStatus('Unable to load the settings form. Reopen to retry.', true);
      return;
    }
    requestSettings();
  });
  warnBeforeLeaving('You have unsaved bot settings.', () => saving || changed());
}

function requestSettings() {
  const route = launching ? 'models/' : 'bot/' + encodeURIComponent(botId) + '/models/';
  editorRequest('GET', route, undefined, 30000).then(fill, () => {
    setStatus('Unable to load models and settings. Reopen to retry.', true);
  });
}

function usable(reply) {
  if ('error' in reply || !Array.isArray(reply.models) || !reply.options || typeof reply.options !== 'object' ||
      Array.isArray(reply.options) || !Array.isArray(reply.builtInTools))
    return false;
  if (launching) return true;
  return 'bot' in reply && typeof reply.preamble === 'string' && typeof reply.model === 'string' && reply.model !== '';
}

function fill(reply) {
  if (!usable(reply)) {
    setStatus(replyError(reply, 'Unable to load bot settings. Reopen to retry.'), true);
    return;
  }
  const options = reply.options;
  $('#heading').text(launching ? 'Launch Bot' : botId + ' - Edit Bot');
  $('#identifierPanel').prop('hidden', !launching);
  $('#reconnectPanel').prop('hidden', launching);
  field('systemPreamble').value = launching ? '' : reply.preamble;
  for (const key of checkBoxFields) field(key).checked = options[key] === true;
  for (const key of textFields) field(key).value = editorText(options[key]);
  for (const {key} of numberFields) field(key).value = editorText(options[key]);
  for (const key of listFields) field(key).value = Array.isArray(options[key]) ? options[key].join('\n') : '';
  $('#passwordStatus').text(options.hasPassword === true ? 'A password is saved. Blank keeps it.' : 'No password saved.');
  $('#operatorPasswordStatus').text(options.hasOperatorPassword === true ? 'A password is saved. Blank keeps it.'
                                                                         : 'No password saved.');
  fillModels(reply.models.map(editorText), launching ? defaultModel : reply.model);
  fillTools(reply.builtInTools.map(editorText), Array.isArray(options.gptTools) ? options.gptTools : []);

  snapshot = stateText();
  ready = true;
  setEnabled(true);
  if (reply.models.length > 0) setStatus('');
  else if (launching) setStatus('No models returned. Enter an explicit model ID or check your API key and modelsApiUrl.');
  else setStatus('No models returned. Keeping the current model; check your API key and modelsApiUrl.');
}

function fillModels(models, current) {
  const list = models.slice();
  if (!launching && !list.includes(current)) list.push(current);
  const select = field('model');
  $(select).empty();
  for (const model of list) select.append(new Option(model, model, false, model === current));
  if (launching && list.length === 0) {
    manualModel = true;
    $('#modelListPanel').prop('hidden', true);
    $('#manualModelPanel').prop('hidden', false);
  }
}

function fillTools(names, checked) {
  const boxes = $('#toolBoxes').empty();
  for (const name of names) {
    const box = $('<input type="checkbox">').val(name).prop('checked', checked.includes(name));
    boxes.append($('<label class="check">').append(box, document.createTextNode(name)));
  }
  $('#enableAllTools').on('click', () => $('#toolBoxes input').prop('checked', true));
  $('#disableAllTools').on('click', () => $('#toolBoxes input').prop('checked', false));
}

// ---------------------------------------------------------------------------
// Save

function invalidNumber() {
  for (const {key, min, max} of numberFields) {
    const text = field(key).value.trim();
    if (!/^[+-]?\d+$/.test(text)) return key;
    const value = Number(text);
    if (value < min || value > max) return key;
  }
  return null;
}

function save() {
  if (!ready || saving) return;
  const state = editorState();
  if (!state.model.trim() || !state.server || !state.nickname || (launching && !state.botId)) {
    setStatus('Enter a bot identifier (when launching), server, nickname, and model.', true);
    return;
  }
  const bad = invalidNumber();
  if (bad) {
    setStatus('Enter a valid value for ' + bad + '.', true);
    return;
  }
  let request;
  if (launching) {
    const botOptions = {...state, systemPreamble: state.preamble};
    delete botOptions.botId;
    delete botOptions.preamble;
    delete botOptions.reconnect;
    request = editorRequest('POST', 'bots/add/', {id: state.botId, botOptions, editor: true}, 15000);
  } else {
    request = editorRequest('POST', 'bot/' + encodeURIComponent(botId) + '/settings/', state, 15000);
  }
  saving = true;
  setEnabled(false);
  setStatus(launching ? 'Launching...' : 'Saving...');
  request.then((reply) => finishSave(state, reply), () => {
    saving = false;
    setEnabled(true);
    setStatus('Unable to save. Check the bot list before retrying a launch.', true);
  });
}

// Editing only: what the bot stored must be what was sent.
function confirmed(state, reply) {
  const options = reply.options && typeof reply.options === 'object' ? reply.options : {};
  const keys = [...checkBoxFields, ...numberFields.map(({key}) => key), 'gptTools', ...listFields];
  return keys.every((key) => JSON.stringify(options[key]) === JSON.stringify(state[key])) &&
         reply.model === state.model && reply.preamble === state.preamble;
}

function finishSave(state, reply) {
  saving = false;
  setEnabled(true);
  if ('error' in reply || !('bot' in reply)) {
    setStatus(replyError(reply, 'Unable to save bot settings.'), true);
    return;
  }
  if (!launching && !confirmed(state, reply)) {
    setStatus('Unable to confirm saved settings.', true);
    return;
  }
  field('password').value = '';
  field('operatorPassword').value = '';
  snapshot = stateText();
  closeEditor();
}

function editorCanClose() {
  if (saving) {
    setStatus('Please wait for saving to finish.', true);
    return false;
  }
  if (!ready || !changed()) return true;
  return window.confirm('Discard unsaved bot settings?');
}

window.editorCanClose = editorCanClose;
editorPage(loaded);
