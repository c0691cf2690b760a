// The dashboard in headless Chromium against the running program: sign-in,
// live cards, their buttons, export and import, the editor dialog and the
// reconnect after a restart.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test, before, after} = require('node:test');
const h = require('./harness');

let program;
let browser;
let page;

const bot = (nickname, extra = {}) => ({nickname, server: '', enabled: false, ...extra});

before(async () => {
  program = await h.startWrenlow({bots: {alpha: bot('AlphaNick', {model: 'gpt-4o'}), beta: bot('BetaNick')}});
  browser = await h.startBrowser();
  page = await browser.newPage();
});

after(() => h.closeAll(browser, program));

const cardText = (id, selector) =>
  page.evaluate(([botId, part]) => {
    const card = document.querySelector('.bot-card[data-bot-id="' + CSS.escape(botId) + '"]');
    const node = card && card.querySelector(part);
    return node ? node.textContent : null;
  }, [id, selector]);

test('a wrong password keeps the sign-in form and shows the refusal', async () => {
  await page.goto(program.url('/'));
  assert.equal(await page.title(), 'Wrenlow Manager');
  await page.waitForFunction(() => document.getElementById('connectionState').textContent === 'Ready to sign in');
  assert.equal(await page.isVisible('#workspace'), false);
  assert.equal(await page.isVisible('#launchButton'), false);

  await page.fill('#password', 'not it');
  await page.click('#signInForm button[type=submit]');
  await page.waitForFunction(() => document.getElementById('signInError').textContent === 'Invalid Password!');
  assert.equal(await page.textContent('#connectionState'), 'Sign in required');
  assert.equal(await page.isVisible('#signIn'), true);
});

test('signing in shows one card per bot with its summary and the totals', async () => {
  await h.signIn(page, program);
  await page.waitForFunction(() => document.querySelectorAll('.bot-card').length === 2);
  assert.equal(await page.textContent('#botCount'), '2 bots');
  assert.equal(await page.isVisible('#emptyState'), false);
  assert.equal(await page.isVisible('#signIn'), false);
  for (const id of ['masterConfigButton', 'importButton', 'launchButton']) assert.equal(await page.isVisible('#' + id), true);
  await page.waitForFunction(() => document.getElementById('totalCost').textContent.startsWith('Total Cost Estimate: $'));
  assert.equal(await page.textContent('#totalCost'), 'Total Cost Estimate: $0.000000 USD');

  assert.equal(await cardText('alpha', 'h2'), 'AlphaNick');
  assert.equal(await cardText('alpha', '.model'), 'gpt-4o');
  assert.equal(await cardText('alpha', '.server'), 'alpha');  // no server: the identifier
  assert.equal(await cardText('alpha', '.bot-status'), 'Disabled');
  assert.equal(await cardText('alpha', '.toggle'), 'Enable');
  assert.equal(await cardText('beta', '.model'), 'gpt-3.5-turbo');
  const tiles = await page.$$eval('.bot-card[data-bot-id="alpha"] .tile .label', (nodes) => nodes.map((n) => n.textContent));
  assert.deepEqual(tiles, ['Messages Handled', 'Messages Seen', 'AI Tokens', 'Est. Cost (USD)']);
});

test('cards render statuses, lamps, usage warnings and text as text', async () => {
  const stats = (extra) => ({id: 'zeta', nickname: '<b>Zeta</b>', model: 'm', ircServer: 'irc.example', status: 'ERROR',
                             enabled: false, messagesHandled: 1234, messagesSeen: 5, errorCount: 3, channels: [], ...extra});
  const send = (summary) => page.evaluate((s) => handleEvent({action: 'botStats', id: 'zeta', stats: s}), summary);
  await page.evaluate((s) => handleEvent({action: 'botAdded', id: 'zeta', stats: s, preamble: ''}), stats({}));
  assert.equal(await page.textContent('#botCount'), '3 bots');

  await send(stats({usage: {tokensSpent: 10, costEstimate: 0.5, inputTokensSpent: 7, outputTokensSpent: 3,
                            cachedTokensSpent: 1, requests: 2, unpricedTokensSpent: 4, untrackedRequests: 1,
                            trackingError: 'disk full'}}));
  assert.equal(await cardText('zeta', 'h2'), '<b>Zeta</b>');
  assert.equal(await cardText('zeta', '.server'), 'irc.example');
  assert.equal(await cardText('zeta', '.bot-status'), 'Disabled');
  assert.match(await page.getAttribute('.bot-card[data-bot-id="zeta"] img', 'src'), /ERROR\.svg$/);
  assert.equal(await cardText('zeta', 'summary'), 'Activity & usage details (3 errors)');
  const warnings = await page.$$eval('.bot-card[data-bot-id="zeta"] .warning', (nodes) => nodes.map((n) => n.textContent));
  assert.deepEqual(warnings, ['Unpriced Tokens: 4. Cost estimate is incomplete.', 'Missing Usage: 1 request(s).',
                              'Usage save failed; check server logs.']);
  const values = await page.$$eval('.bot-card[data-bot-id="zeta"] .tile .value', (nodes) => nodes.map((n) => n.textContent));
  assert.deepEqual(values, [await page.evaluate(() => (1234).toLocaleString()), '5', '10', '$0.500000']);

  // The details section stays open through every re-rendering.
  await page.click('.bot-card[data-bot-id="zeta"] summary');
  const cases = [
    [{enabled: true, status: 'ERROR'}, 'Connection error', 'ERROR.svg', 'error', 'Disable'],
    [{enabled: true, status: 'CONNECTED'}, 'Connected', 'CONNECTED.svg', 'connected', 'Disable'],
    [{enabled: false, status: 'CONNECTED'}, 'Disabled', 'DISCONNECTED.svg', 'disconnected', 'Enable'],
    [{enabled: true, status: 'DISCONNECTED'}, 'Disconnected', 'DISCONNECTED.svg', 'disconnected', 'Disable'],
  ];
  for (const [extra, label, lamp, state, toggle] of cases) {
    await send(stats(extra));
    assert.equal(await cardText('zeta', '.bot-status'), label);
    assert.equal(await cardText('zeta', '.toggle'), toggle);
    assert.match(await page.getAttribute('.bot-card[data-bot-id="zeta"] img', 'src'), new RegExp(lamp + '$'));
    assert.equal(await page.getAttribute('.bot-card[data-bot-id="zeta"] .bot-status', 'class'), 'bot-status ' + state);
    assert.equal(await page.evaluate(() => document.querySelector('.bot-card[data-bot-id="zeta"] details').open), true);
  }
  await page.evaluate(() => handleEvent({action: 'botStats', id: 'nobody', stats: {}}));  // no card: ignored
  await page.evaluate(() => handleEvent({action: 'botRemoved', id: 'zeta', stats: {}}));
  assert.equal(await page.$$eval('.bot-card', (nodes) => nodes.length), 2);
  assert.equal(await page.textContent('#botCount'), '2 bots');
});

test('the totals label says when the estimate is incomplete', async () => {
  await page.evaluate(() => handleEvent({action: 'usageTotals', usage: {costEstimate: 1.23456789, untrackedRequests: 2}}));
  assert.equal(await page.textContent('#totalCost'), 'Total Cost Estimate: $1.234568 USD (incomplete)');
  assert.equal(await page.getAttribute('#totalCost', 'title'),
               'Historical estimate across all bots, including removed bots. Not a billing total. ' +
               'Some usage is unpriced, untracked, or not persisted.');
});

test('enable and disable go over the socket and the card follows the bot', async () => {
  const none = h.answerDialogs(page, []);
  await page.click('.bot-card[data-bot-id="beta"] .toggle');  // "Enable" needs no confirmation
  await h.waitFor(async () => (await cardText('beta', '.toggle')) === 'Disable', {message: 'beta enabled'});
  none.stop();
  assert.equal(none.seen.length, 0);
  await h.waitFor(() => program.botFile('beta').enabled === true, {message: 'enabled saved'});

  const disable = h.answerDialogs(page, [true]);
  await page.click('.bot-card[data-bot-id="beta"] .toggle');
  await h.waitFor(async () => (await cardText('beta', '.toggle')) === 'Enable', {message: 'beta disabled'});
  disable.stop();
  assert.equal(disable.seen[0].message,
               'Are you sure you want to disable this bot? It will disconnect from IRC until enabled again.');
  assert.equal(await cardText('beta', '.bot-status'), 'Disabled');
  await h.waitFor(() => program.botFile('beta').enabled === false, {message: 'disabled saved'});
});

test('export saves the bot settings as a private file', async () => {
  const dialogs = h.answerDialogs(page, [true]);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.bot-card[data-bot-id="alpha"] .export')]);
  dialogs.stop();
  assert.equal(dialogs.seen[0].message,
               'Export this bot? The JSON file includes saved IRC passwords and channel keys. Keep it private.');
  assert.equal(download.suggestedFilename(), 'alpha.json');
  const saved = fs.readFileSync(await download.path(), 'utf8');
  const exported = await program.api('bot/alpha/export/');
  assert.equal(saved, JSON.stringify(exported, null, 2) + '\n');
  assert.equal(await page.textContent('#workspaceStatus'), 'Exported alpha.json. Keep this file private.');
});

test('import refuses what is not one object and proposes the file name as identifier', async () => {
  await page.setInputFiles('#importFile', {name: 'list.json', mimeType: 'application/json', buffer: Buffer.from('[1, 2]')});
  await page.waitForFunction(() => document.getElementById('workspaceStatus').textContent.startsWith('Unable to import'));
  assert.equal(await page.textContent('#workspaceStatus'),
               'Unable to import bot: Select a JSON object containing one bot configuration.');
  assert.equal(await page.getAttribute('#workspaceStatus', 'class'), 'status error');

  const cancelled = h.answerDialogs(page, [false]);
  await page.setInputFiles('#importFile', {name: 'Bot.JSON', mimeType: 'application/json',
                                           buffer: Buffer.from('\uFEFF{"nickname": "Imported"}')});
  await h.waitFor(() => cancelled.seen.length === 1, {message: 'the identifier prompt'});
  cancelled.stop();
  assert.equal(cancelled.seen[0].message, 'Bot identifier for the import (existing bots will not be overwritten):');
  assert.equal(cancelled.seen[0].defaultValue, 'Bot');
});

test('import adds the bot disabled after the confirmation', async () => {
  const dialogs = h.answerDialogs(page, ['  gamma  ', true]);
  await page.setInputFiles('#importFile', {name: 'gamma.json', mimeType: 'application/json',
                                           buffer: Buffer.from(JSON.stringify({nickname: 'GammaNick', server: 'irc.example'}))});
  await page.waitForFunction(() => document.getElementById('workspaceStatus').textContent.startsWith('Imported'));
  dialogs.stop();
  assert.equal(dialogs.seen[1].message,
               'Import "gamma"? It will stay disabled until you enable it. Only import configurations you trust.');
  assert.equal(await page.textContent('#workspaceStatus'), 'Imported gamma.');
  assert.equal(await cardText('gamma', 'h2'), 'GammaNick');
  assert.equal(await cardText('gamma', '.bot-status'), 'Disabled');
  assert.equal(await page.$$eval('.bot-card[data-bot-id="gamma"]', (nodes) => nodes.length), 1);  // botAdded made no second
  assert.equal(await page.textContent('#botCount'), '3 bots');
  await program.api('bot/gamma/remove/');
  await page.waitForFunction(() => !document.querySelector('.bot-card[data-bot-id="gamma"]'));
});

test('delete asks first and removes the card', async () => {
  // A bot of its own, launched over a second socket as another browser would.
  await page.evaluate(([port, password]) => new Promise((resolve) => {
    const socket = new WebSocket('ws://127.0.0.1:' + port + '/wrenlow/');
    socket.onopen = () => socket.send(JSON.stringify({command: 'auth', password}));
    socket.onmessage = (event) => {
      if (JSON.parse(event.data).action !== 'authOk') return;
      const botOptions = {nickname: 'Eps', server: 'irc.example', enabled: false};
      socket.send(JSON.stringify({command: 'launch', id: 'epsilon', botOptions}));
      resolve();
    };
  }), [program.port, h.password]);
  await page.waitForFunction(() => document.querySelector('.bot-card[data-bot-id="epsilon"]'));
  const before = await page.$$eval('.bot-card', (nodes) => nodes.length);

  const declined = h.answerDialogs(page, [false]);
  await page.click('.bot-card[data-bot-id="epsilon"] .delete');
  await h.waitFor(() => declined.seen.length === 1);
  declined.stop();
  assert.equal(declined.seen[0].message, 'Are you sure you want to delete this bot?');

  const accepted = h.answerDialogs(page, [true]);
  await page.click('.bot-card[data-bot-id="epsilon"] .delete');
  await page.waitForFunction(() => !document.querySelector('.bot-card[data-bot-id="epsilon"]'));
  accepted.stop();
  assert.equal(await page.textContent('#botCount'), (before - 1) + ' bots');
  await h.waitFor(() => !fs.existsSync(program.config + '/epsilon.json'), {message: 'the settings file removed'});
});

test('the editor dialog hands the password only to its own frame', async () => {
  const frame = await h.openEditorFrame(page, 'model.html', 'Model', 'alpha');
  assert.equal(await page.textContent('#editorTitle'), 'Model');
  assert.equal(await page.getAttribute('#editorFrame', 'title'), 'Model');
  assert.equal(await frame.evaluate(() => window.parent.getEditorPassword(window)), h.password);
  const refusals = await page.evaluate(() => [undefined, window].map((source) => {
    try {
      return window.getEditorPassword(source);
    } catch (failure) {
      return failure.message;
    }
  }));
  assert.deepEqual(refusals, ['Editor is not authenticated.', 'Editor is not authenticated.']);

  // Escape asks the editor; a refusing editor keeps the dialog open.
  await frame.evaluate(() => { window.editorCanClose = () => false; });
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('editorDialog').open), true);
  await frame.evaluate(() => { window.editorCanClose = () => true; });
  await page.click('#editorClose');
  await page.waitForFunction(() => !document.getElementById('editorDialog').open);
  await page.waitForFunction(() => document.getElementById('editorFrame').getAttribute('src') === 'about:blank');
});

test('after a restart the dashboard signs in again and keeps open details', async () => {
  await page.click('.bot-card[data-bot-id="alpha"] summary');
  assert.equal(await page.evaluate(() => document.querySelector('.bot-card[data-bot-id="alpha"] details').open), true);

  await program.stop();
  await page.waitForFunction(() => document.getElementById('connectionState').textContent === 'Reconnecting...');
  await program.start();
  await page.waitForFunction(() => document.getElementById('connectionState').textContent === 'Live updates',
                             null, {timeout: 30000});
  await page.waitForFunction(() => document.querySelectorAll('.bot-card').length === 2);
  assert.equal(await page.evaluate(() => document.querySelector('.bot-card[data-bot-id="alpha"] details').open), true);
  assert.equal(await page.evaluate(() => document.querySelector('.bot-card[data-bot-id="beta"] details').open), false);
});

test('signing in while the dashboard reconnects signs in once the socket opens', async () => {
  const fresh = await browser.newPage();
  await fresh.goto(program.url('/'));
  await fresh.waitForFunction(() => document.getElementById('connectionState').textContent === 'Ready to sign in');
  await program.stop();
  await fresh.waitForFunction(() => document.getElementById('connectionState').textContent === 'Reconnecting...');
  await program.start();
  // Pressed before the page's own retry is due: the press opens the socket,
  // and the sign-in must wait for it to connect.
  await fresh.fill('#password', h.password);
  await fresh.click('#signInForm button[type=submit]');
  await fresh.waitForFunction(() => document.getElementById('connectionState').textContent === 'Live updates',
                              null, {timeout: 30000});
  await fresh.close();
});

test('a page opened from a file talks to the loopback default port', async () => {
  const local = await browser.newPage();
  const sockets = [];
  local.on('websocket', (socket) => sockets.push(socket.url()));
  const copy = program.root + '/index.html';
  fs.writeFileSync(copy, fs.readFileSync(process.env.WRENLOW_SOURCE + '/src/web/wrenlow/index.html'));
  fs.copyFileSync(process.env.WRENLOW_SOURCE + '/src/web/wrenlow/index.js', program.root + '/index.js');
  await local.goto('file://' + copy);
  await h.waitFor(() => sockets.length > 0, {message: 'a socket'});
  assert.equal(sockets[0], 'ws://127.0.0.1:6553/wrenlow/');
  await local.close();
});
