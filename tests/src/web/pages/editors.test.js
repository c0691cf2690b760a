// The bot settings editor (launch and edit) and the model page in the
// dashboard's dialog, against the running program and a fake models endpoint.
'use strict';

const assert = require('node:assert/strict');
const {test, before, after} = require('node:test');
const h = require('./harness');

let program;
let browser;
let page;

before(async () => {
  ({program, browser, page} = await h.openDashboard({
    bots: {
      alpha: {nickname: 'AlphaNick', server: 'irc.example', enabled: false, model: 'custom-model',
              systemPreamble: 'Be brief. Привет 你好 🙂', password: 'server secret', ignore: ['troll']},
    },
  }));
});

after(() => h.closeAll(browser, program));

const value = (frame, selector) => frame.$eval(selector, (node) => (node.type === 'checkbox' ? node.checked : node.value));
const statusOf = (frame) => frame.textContent('#status');
const dialogOpen = () => page.evaluate(() => document.getElementById('editorDialog').open);

async function closeDialog() {
  await page.evaluate(() => window.closeEditor(undefined, true));
}

test('an editor page opened on its own loads nothing', async () => {
  const alone = await browser.newPage();
  for (const file of ['preamble.html?id=alpha', 'launch.html', 'model.html?id=alpha', 'master.html', 'tools.html?id=alpha',
                      'channels.html?id=alpha', 'notes.html?id=alpha']) {
    await alone.goto(program.url('/' + file));
    await alone.waitForFunction(() => document.body && document.body.textContent.includes('Open this editor'));
    assert.equal(await alone.evaluate(() => document.body.textContent), 'Open this editor from the authenticated bot dashboard.',
                 file);
  }
  await alone.close();
});

test('the edit page shows the bot settings, keeping an unlisted model and hiding secrets', async () => {
  const frame = await h.openEditorFrame(page, 'preamble.html', 'Edit Model/Prompt', 'alpha');
  await frame.waitForFunction(() => !document.getElementById('saveButton').disabled);
  assert.equal(await frame.textContent('#heading'), 'alpha - Edit Bot');
  assert.equal(await frame.isVisible('#identifierPanel'), false);
  assert.equal(await frame.isVisible('#reconnectPanel'), true);
  assert.equal(await value(frame, '[name=server]'), 'irc.example');
  assert.equal(await value(frame, '[name=port]'), '6667');
  assert.equal(await value(frame, '[name=systemPreamble]'), 'Be brief. Привет 你好 🙂');
  assert.equal(await value(frame, '[name=ignore]'), 'troll');
  assert.equal(await value(frame, '[name=enabled]'), false);
  assert.equal(await value(frame, '[name=password]'), '');
  assert.equal(await frame.textContent('#passwordStatus'), 'A password is saved. Blank keeps it.');
  assert.equal(await frame.textContent('#operatorPasswordStatus'), 'No password saved.');
  const models = await frame.$$eval('[name=model] option', (options) => options.map((o) => [o.value, o.selected]));
  assert.deepEqual(models, [['gpt-4o', false], ['gpt-4o-mini', false], ['custom-model', true]]);
  const tools = await frame.$$eval('#toolBoxes input', (boxes) => boxes.map((b) => b.value));
  assert.equal(tools.length, 16);
  assert.equal(tools[0], 'send_private_message');
  assert.equal(await statusOf(frame), '');
});

test('bad numbers stop the save before anything is sent', async () => {
  const frame = page.frames().find((f) => f.url().includes('preamble.html'));
  const cases = [['port', '0', 'port'], ['port', '70000', 'port'], ['maxToolRounds', '', 'maxToolRounds'],
                 ['contextDepth', '256', 'contextDepth']];
  for (const [key, text, named] of cases) {
    await frame.fill('[name=port]', '6667');
    await frame.fill('[name=maxToolRounds]', '5');
    await frame.fill('[name=contextDepth]', '5');
    await frame.fill('[name=' + key + ']', text);
    await frame.click('#saveButton');
    assert.equal(await statusOf(frame), 'Enter a valid value for ' + named + '.');
  }
  await frame.fill('[name=contextDepth]', '5');
  await frame.fill('[name=server]', '   ');
  await frame.click('#saveButton');
  assert.equal(await statusOf(frame), 'Enter a bot identifier (when launching), server, nickname, and model.');
  await frame.fill('[name=server]', 'irc.example');
});

test('Escape with unsaved changes asks before the dialog closes', async () => {
  const frame = page.frames().find((f) => f.url().includes('preamble.html'));
  await frame.fill('[name=password]', 'typed');  // a password counts as a change
  const declined = h.answerDialogs(page, [false]);
  await frame.press('[name=password]', 'Escape');
  await h.waitFor(() => declined.seen.length === 1, {message: 'the discard question'});
  declined.stop();
  assert.equal(declined.seen[0].message, 'Discard unsaved bot settings?');
  assert.equal(await dialogOpen(), true);
  await frame.fill('[name=password]', '');
});

test('saving sends cleaned lists and closes once the bot confirms them', async () => {
  const frame = page.frames().find((f) => f.url().includes('preamble.html'));
  await frame.fill('[name=ignore]', 'a b, a\nb');
  await frame.fill('[name=aliases]', 'rat catcher, fox\nrat catcher');
  await frame.fill('[name=systemPreamble]', 'New prompt 🙂');
  await frame.selectOption('[name=model]', 'gpt-4o');
  await frame.click('#saveButton');
  await page.waitForFunction(() => !document.getElementById('editorDialog').open);
  const saved = program.botFile('alpha');
  assert.deepEqual(saved.ignore, ['a', 'b']);
  assert.deepEqual(saved.aliases, ['rat catcher', 'fox']);
  assert.equal(saved.model, 'gpt-4o');
  assert.equal(saved.password, 'server secret');  // a blank replacement keeps it
  const reply = await program.api('bot/alpha/models/');
  assert.equal(reply.preamble, 'New prompt 🙂');
});

test('a reply that differs from what was sent is not taken as saved', async () => {
  const frame = await h.openEditorFrame(page, 'preamble.html', 'Edit Model/Prompt', 'alpha');
  await frame.waitForFunction(() => !document.getElementById('saveButton').disabled);
  await page.route('**/wrenlow/api/bot/alpha/settings/', async (route) => {
    const response = await route.fetch();
    const reply = await response.json();
    reply.options.port = 6668;
    await route.fulfill({response, json: reply});
  });
  await frame.click('#saveButton');
  await frame.waitForFunction(() => document.getElementById('status').textContent === 'Unable to confirm saved settings.');
  assert.equal(await dialogOpen(), true);
  await page.unroute('**/wrenlow/api/bot/alpha/settings/');
  await closeDialog();
});

test('launching without a model list takes the typed model', async () => {
  program.fakeModels.models = [];
  const frame = await h.openEditorFrame(page, 'launch.html', 'Launch Bot');
  await frame.waitForFunction(() => !document.getElementById('saveButton').disabled);
  assert.equal(await frame.textContent('#heading'), 'Launch Bot');
  assert.equal(await frame.isVisible('#identifierPanel'), true);
  assert.equal(await frame.isVisible('#reconnectPanel'), false);
  assert.equal(await frame.isVisible('[name=manualModel]'), true);
  assert.equal(await frame.isVisible('[name=model]'), false);
  assert.equal(await statusOf(frame),
               'No models returned. Enter an explicit model ID or check your API key and modelsApiUrl.');
  assert.equal(await value(frame, '[name=systemPreamble]'), '');

  await frame.fill('[name=botId]', ' delta ');
  await frame.fill('[name=server]', '127.0.0.1');
  await frame.fill('[name=nickname]', 'DeltaNick');
  await frame.fill('[name=manualModel]', 'my-model');
  await frame.fill('[name=systemPreamble]', 'Launch prompt');
  await frame.uncheck('[name=enabled]');
  await frame.click('#saveButton');
  await page.waitForFunction(() => !document.getElementById('editorDialog').open);
  await page.waitForFunction(() => document.querySelector('.bot-card[data-bot-id="delta"]'));
  const saved = program.botFile('delta');
  assert.equal(saved.model, 'my-model');
  assert.equal(saved.systemPreamble, 'Launch prompt');
  assert.equal(saved.nickname, 'DeltaNick');
  program.fakeModels.models = ['gpt-4o', 'gpt-4o-mini'];
});

test('the model page keeps an unlisted current model selected and saves the choice', async () => {
  const frame = await h.openEditorFrame(page, 'model.html', 'Model', 'alpha');
  await frame.waitForFunction(() => !document.getElementById('saveButton').disabled);
  assert.equal(await frame.textContent('#heading'), 'alpha - Model');
  const current = (await program.api('bot/alpha/models/')).model;
  const options = await frame.$$eval('#models option', (nodes) => nodes.map((o) => [o.textContent, o.selected]));
  const expected = [['gpt-4o', current === 'gpt-4o'], ['gpt-4o-mini', false]];
  if (!['gpt-4o', 'gpt-4o-mini'].includes(current)) expected.push([current + ' (current)', true]);
  assert.deepEqual(options, expected);
  await frame.selectOption('#models', 'gpt-4o-mini');
  await frame.click('#saveButton');
  await page.waitForFunction(() => !document.getElementById('editorDialog').open);
  await h.waitFor(() => program.botFile('alpha').model === 'gpt-4o-mini', {message: 'the model saved'});
});
