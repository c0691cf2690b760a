// The channel page with a bot connected to a real IRC server, and the note page
// over the bot's notes folder.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test, before, after} = require('node:test');
const h = require('./harness');

let irc;
let program;
let browser;
let page;
let person;

before(async () => {
  irc = await h.startIrcServer();
  program = await h.startWrenlow({
    bots: {
      alpha: {nickname: 'AlphaBot', server: '127.0.0.1', port: irc.port, enabled: true, gptEnabled: false,
              channels: {'#general': {join: true}}},
    },
  });
  browser = await h.startBrowser();
  page = await browser.newPage();
  await h.signIn(page, program);
  await h.waitFor(async () => {
    const bot = (await program.api('bot/alpha/')).bot;
    return bot && bot.status === 'CONNECTED' && bot.channels.includes('#general');
  }, {message: 'the bot in #general'});
});

after(async () => {
  if (person) person.close();
  if (browser) await browser.close();
  if (program) await program.close();
  if (irc) await irc.close();
});

const channelsFrame = () => page.frames().find((f) => f.url().includes('channels.html'));

test('the channel list shows where the bot is and refuses bad names before sending', async () => {
  const frame = await h.openEditorFrame(page, 'channels.html', 'Channels', 'alpha');
  await frame.waitForFunction(() => document.querySelectorAll('#channelList li').length === 1);
  assert.equal(await frame.textContent('#heading'), 'alpha - Channels');
  assert.equal(await frame.textContent('#channelList li button.link'), '#general');
  assert.equal(await frame.textContent('#connectionStatus'), '');

  for (const bad of ['general', '#a:b', '#a b']) {
    await frame.fill('#joinChannel', bad);
    await frame.click('#joinButton');
    assert.equal(await frame.textContent('#actionStatus'), 'Enter a channel name such as #lobby.', bad);
  }
});

test('joining adds the channel once the server confirms it', async () => {
  const frame = channelsFrame();
  await frame.fill('#joinChannel', '  #second ');
  await frame.click('#joinButton');
  await frame.waitForFunction(() => document.getElementById('actionStatus').textContent.startsWith('Join requested'));
  assert.equal(await frame.textContent('#actionStatus'),
               'Join requested for #second. The list updates when the IRC server responds.');
  assert.equal(await frame.inputValue('#joinChannel'), '');
  await frame.waitForFunction(() => Array.from(document.querySelectorAll('#channelList li button.link'),
                                               (b) => b.textContent).join() === '#general,#second');

  const dialogs = h.answerDialogs(page, [true]);
  await frame.click('#channelList li:nth-child(2) button:has-text("Leave")');
  await frame.waitForFunction(() => document.querySelectorAll('#channelList li').length === 1);
  dialogs.stop();
  assert.equal(dialogs.seen[0].message, 'Leave #second?');
});

test('the channel view shows topic, roster and the lines spoken', async () => {
  const frame = channelsFrame();
  await frame.click('#channelList li button.link');
  assert.equal(await frame.textContent('#viewTitle'), '#general');
  await frame.waitForFunction(() => document.getElementById('viewStatus').textContent === 'Live updates every 2 seconds.');
  assert.equal(await frame.textContent('#topic'), '(No topic)');
  assert.equal(await frame.isVisible('#opButton'), true);  // the first to join holds operator status
  assert.equal(await frame.textContent('#rosterTitle'), 'Roster (1)');
  assert.equal(await frame.textContent('.empty-note'),
               'No messages observed yet. Showing up to 255 recent messages since this bot started.');

  person = await h.ircPerson(irc.port, 'carol');
  person.send('JOIN #general');
  await person.waitLine(/ 366 carol #general /, 'carol in #general');
  person.send('TOPIC #general :Weekly <b>meeting</b>');
  person.send('PRIVMSG #general :hello <i>there</i>');
  await frame.waitForFunction(() => document.querySelectorAll('#messages .message').length === 1);
  assert.equal(await frame.textContent('#messages .message strong'), 'carol');
  assert.equal(await frame.textContent('#messages .message .body'), 'hello <i>there</i>');
  const stamp = await frame.getAttribute('#messages .message time', 'datetime');
  assert.ok(!Number.isNaN(Date.parse(stamp)), stamp);
  await frame.waitForFunction(() => document.getElementById('rosterTitle').textContent === 'Roster (2)');
  const roster = await frame.$$eval('#roster li', (items) => items.map((li) => li.textContent));
  assert.deepEqual(roster, ['@AlphaBot', 'carol']);
  await frame.waitForFunction(() => document.getElementById('topic').textContent === 'Weekly <b>meeting</b>');

  await frame.click('#backButton');
  assert.equal(await frame.isVisible('#listMode'), true);
  assert.equal(await frame.isVisible('#viewMode'), false);
});

test('operator status is given from the view', async () => {
  const frame = channelsFrame();
  await frame.click('#channelList li button.link');
  await frame.waitForFunction(() => !document.getElementById('opButton').hidden);
  const dialogs = h.answerDialogs(page, ['  carol ']);
  await frame.click('#opButton');
  await frame.waitForFunction(() => document.getElementById('viewStatus').textContent.startsWith('Operator status requested'));
  dialogs.stop();
  assert.equal(dialogs.seen[0].message, 'Give operator status in #general to which nickname?');
  assert.equal(await frame.textContent('#viewStatus'), 'Operator status requested for carol in #general.');
  await person.waitLine(/MODE #general \+o carol/, 'carol opped');
  await frame.click('#backButton');
});

// ---------------------------------------------------------------------------
// Notes

const notesFolder = () => path.join(program.logs, 'alpha', 'notes');
const notesFrame = () => page.frames().find((f) => f.url().includes('notes.html'));

test('the note list and an automatic memory opened with its prefix', async () => {
  await page.evaluate(() => window.closeEditor(undefined, true));
  fs.mkdirSync(notesFolder(), {recursive: true});
  fs.writeFileSync(path.join(notesFolder(), 'NICKNAME.alice.txt'), 'Alice likes tea.');
  fs.writeFileSync(path.join(notesFolder(), 'big.txt'), 'x'.repeat(2048));
  const frame = await h.openEditorFrame(page, 'notes.html', 'Notes', 'alpha');
  await frame.waitForFunction(() => document.querySelectorAll('#noteList li').length === 2);
  assert.equal(await frame.textContent('#heading'), 'alpha - Notes');
  const names = await frame.$$eval('#noteList li .name', (nodes) => nodes.map((n) => n.textContent));
  assert.deepEqual(names, ['big.txt', 'NICKNAME.alice.txt']);
  assert.match(await frame.textContent('#noteList li:nth-child(1) .meta'), /^2\.0 KB - /);
  assert.match(await frame.textContent('#noteList li:nth-child(2) .meta'), /^16 B - /);

  await frame.click('#noteList li:nth-child(2)');
  await frame.waitForFunction(() => document.getElementById('content').value === 'Alice likes tea.');
  assert.equal(await frame.inputValue('#prefix'), 'nickname.');
  assert.equal(await frame.inputValue('#noteName'), 'alice.txt');
  assert.equal(await frame.textContent('#prefixHelp'),
               'Automatically included when this nickname speaks. Example: charlie.txt matches charlie.');
  assert.equal(await frame.getAttribute('#noteList li:nth-child(2)', 'class'), 'selected');
});

test('a note changed elsewhere is reloaded when there is nothing unsaved', async () => {
  const frame = notesFrame();
  const file = path.join(notesFolder(), 'NICKNAME.alice.txt');
  fs.writeFileSync(file, 'Alice likes green tea.');
  fs.utimesSync(file, new Date(), new Date(Date.now() + 5000));  // a modification time the list surely shows as new
  await frame.waitForFunction(() => document.getElementById('content').value === 'Alice likes green tea.', null,
                              {timeout: 20000});
  assert.equal(await frame.textContent('#status'),
               '"NICKNAME.alice.txt" was updated outside this window and has been reloaded.');
});

test('invalid names are refused and the prefix keeps its case on save', async () => {
  const frame = notesFrame();
  for (const bad of ['', 'a/b', 'a\\b']) {
    await frame.fill('#noteName', bad);
    await frame.click('#saveButton');
    assert.equal(await frame.textContent('#status'), 'Enter a file name without slashes, e.g. todo.txt', bad);
  }
  await frame.fill('#noteName', 'alice.txt');
  await frame.fill('#content', 'Alice likes coffee now.');
  await frame.press('#content', 'Control+s');
  await frame.waitForFunction(() => document.getElementById('status').textContent.startsWith('Saved'));
  assert.equal(await frame.textContent('#status'), 'Saved NICKNAME.alice.txt.');
  assert.equal(fs.readFileSync(path.join(notesFolder(), 'NICKNAME.alice.txt'), 'utf8'), 'Alice likes coffee now.');
  assert.deepEqual(fs.readdirSync(notesFolder()).sort(), ['NICKNAME.alice.txt', 'big.txt']);
});

test('a new note, the overwrite question and delete', async () => {
  const frame = notesFrame();
  await frame.click('#newButton');
  assert.equal(await frame.inputValue('#noteName'), '');
  assert.equal(await frame.evaluate(() => document.activeElement.id), 'noteName');
  await frame.fill('#noteName', 'big.txt');
  await frame.fill('#content', 'replaced');
  const declined = h.answerDialogs(page, [false]);
  await frame.click('#saveButton');
  await h.waitFor(() => declined.seen.length === 1);
  declined.stop();
  assert.equal(declined.seen[0].message, 'A note named "big.txt" already exists. Overwrite it?');
  assert.equal(fs.readFileSync(path.join(notesFolder(), 'big.txt'), 'utf8'), 'x'.repeat(2048));

  await frame.selectOption('#prefix', 'token.');
  await frame.fill('#noteName', 'flumbar.txt');
  await frame.click('#saveButton');
  await frame.waitForFunction(() => document.getElementById('status').textContent === 'Saved token.flumbar.txt.');
  assert.equal(fs.readFileSync(path.join(notesFolder(), 'token.flumbar.txt'), 'utf8'), 'replaced');

  const dialogs = h.answerDialogs(page, [true]);
  await frame.click('#deleteButton');
  await frame.waitForFunction(() => document.getElementById('status').textContent === 'Deleted token.flumbar.txt.');
  dialogs.stop();
  assert.equal(dialogs.seen[0].message, 'Permanently delete the note "token.flumbar.txt"?');
  assert.equal(await frame.isVisible('#editor'), false);
  assert.equal(fs.existsSync(path.join(notesFolder(), 'token.flumbar.txt')), false);
});

test('closing with an unsaved note asks first', async () => {
  const frame = notesFrame();
  await frame.click('#newButton');
  await frame.fill('#content', 'draft');
  const declined = h.answerDialogs(page, [false]);
  assert.equal(await page.evaluate(() => window.closeEditor()), false);
  declined.stop();
  assert.equal(declined.seen[0].message, 'Discard unsaved changes to this note?');
});
