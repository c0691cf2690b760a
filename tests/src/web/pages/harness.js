// Browser-test fixtures: the built program in headless mode with its control
// server on a free port, a fake models endpoint, a real IRC server, a person on
// IRC, and headless Chromium driven by Playwright. Every wait polls a condition
// up to a deadline; nothing here sleeps as a check.
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const skipCode = 77;
const password = 'page test pass';

function findOnPath(name) {
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(folder, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (failure) {
      // not here
    }
  }
  return null;
}

// The test's tools, or a skip (exit 77) naming what is missing.
function tools() {
  const source = process.env.WRENLOW_SOURCE;
  const binary = process.env.WRENLOW_BINARY;
  if (!source || !binary) {
    console.error('WRENLOW_SOURCE and WRENLOW_BINARY must be set');
    process.exit(1);
  }
  let playwright;
  try {
    playwright = require(path.join(source, 'node_modules', 'playwright-core'));
  } catch (failure) {
    console.log('SKIP: playwright-core is not installed (run tools/setup)');
    process.exit(skipCode);
  }
  const browser = findOnPath('chromium');
  if (!browser) {
    console.log('SKIP: chromium is not installed (run tools/setup --test)');
    process.exit(skipCode);
  }
  return {playwright, browser, binary, source};
}

const {playwright, browser: chromiumPath, binary} = tools();

function scratchFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'wrenlow-' + name + '-'));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitFor(predicate, {timeout = 30000, interval = 100, message = 'condition'} = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await predicate();
      if (last) return last;
    } catch (failure) {
      last = failure;
    }
    if (Date.now() > deadline) throw new Error('Timed out waiting for ' + message + (last instanceof Error ? ': ' + last.message : ''));
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// A fake of the provider's models endpoint; `models` may be changed at any time.
async function startFakeModels(models = ['gpt-4o', 'gpt-4o-mini']) {
  const fake = {models, requests: 0};
  const server = http.createServer((request, response) => {
    fake.requests += 1;
    response.writeHead(200, {'Content-Type': 'application/json'});
    response.end(JSON.stringify({object: 'list', data: fake.models.map((id) => ({id, object: 'model', owned_by: 'test'}))}));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  fake.url = 'http://127.0.0.1:' + server.address().port + '/v1/models';
  fake.close = () => new Promise((resolve) => server.close(resolve));
  return fake;
}

function writeJson(file, value) {
  fs.writeFileSync(file, JSON.stringify(value, null, 2) + '\n', {mode: 0o600});
}

// The program with "apiServer" on, its settings and logs in a scratch folder.
// bots: identifier -> settings object, written as the bots' own files.
async function startWrenlow({bots = {}, master = {}, models} = {}) {
  const root = scratchFolder('pages');
  const config = path.join(root, 'cfg');
  const logs = path.join(root, 'logs');
  fs.mkdirSync(config, {mode: 0o700});
  const fakeModels = await startFakeModels(models);
  const port = await freePort();
  writeJson(path.join(config, 'wrenlow.json'), {
    openAiKey: 'sk-page-test',
    apiServer: true,
    apiPort: port,
    apiPassword: password,
    modelsApiUrl: fakeModels.url,
    // Nothing may reach the real provider; no test asks for a reply.
    responsesApiUrl: 'http://127.0.0.1:9/v1/responses',
    ...master,
  });
  for (const [id, settings] of Object.entries(bots)) writeJson(path.join(config, id + '.json'), settings);

  const program = {root, config, logs, port, fakeModels, child: null, output: path.join(root, 'output.log')};
  program.url = (route = '/') => 'http://127.0.0.1:' + port + route;
  program.start = async () => {
    const out = fs.openSync(program.output, 'a');
    program.child = childProcess.spawn(binary, ['--headless', '-f', config, '-l', logs], {stdio: ['ignore', out, out]});
    fs.closeSync(out);
    const child = program.child;
    await waitFor(async () => {
      if (child.exitCode !== null) throw new Error('the program ended: ' + fs.readFileSync(program.output, 'utf8'));
      const response = await fetch(program.url('/index.html'));
      return response.ok;
    }, {timeout: 60000, message: 'the page server'});
  };
  program.stop = async () => {
    const child = program.child;
    if (!child || child.exitCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await ended;
    clearTimeout(timer);
  };
  program.close = async () => {
    await program.stop();
    await fakeModels.close();
    fs.rmSync(root, {recursive: true, force: true});
  };
  // The API as the pages use it, for setting up and checking.
  program.api = async (route, body) => {
    const options = {method: body === undefined ? 'GET' : 'POST', headers: {'X-API-Password': password}};
    if (body !== undefined) {
      options.body = JSON.stringify(body);
      options.headers['Content-Type'] = 'application/json';
    }
    const response = await fetch(program.url('/wrenlow/api/' + route), options);
    return response.json();
  };
  program.botFile = (id) => JSON.parse(fs.readFileSync(path.join(config, id + '.json'), 'utf8'));
  try {
    await program.start();
  } catch (failure) {
    await program.close();
    throw failure;
  }
  return program;
}

// One headless Chromium with a fresh profile; the sandbox is off only for root,
// which Chromium refuses to sandbox.
async function startBrowser() {
  const profile = scratchFolder('chromium');
  const context = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
    acceptDownloads: true,
    viewport: {width: 1280, height: 900},
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run'],
  });
  context.setDefaultTimeout(30000);
  return {
    context,
    newPage: () => context.newPage(),
    close: async () => {
      await context.close();
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// Opens the dashboard and signs in; returns the page once "Live updates" shows.
async function signIn(page, program) {
  await page.goto(program.url('/'));
  await page.fill('#password', password);
  await page.click('#signInForm button[type=submit]');
  await page.waitForFunction(() => document.getElementById('connectionState').textContent === 'Live updates');
}

// The program and a browser whose page has signed in to the dashboard.
async function openDashboard(options) {
  const program = await startWrenlow(options);
  let browser;
  try {
    browser = await startBrowser();
    const page = await browser.newPage();
    await signIn(page, program);
    return {program, browser, page};
  } catch (failure) {
    await closeAll(browser, program);
    throw failure;
  }
}

async function closeAll(browser, program) {
  if (browser) await browser.close();
  if (program) await program.close();
}

// Opens an editor in the dashboard's dialog and returns its frame once loaded.
async function openEditorFrame(page, file, title, botId) {
  await page.evaluate(([name, heading, id]) => window.openEditor(name, heading, id), [file, title, botId]);
  await page.waitForFunction((name) => {
    const frame = document.getElementById('editorFrame');
    return frame.contentWindow.location.pathname === '/' + name && frame.contentDocument.readyState === 'complete';
  }, file);
  return page.frames().find((frame) => frame.parentFrame() === page.mainFrame() && frame.url().includes('/' + file));
}

// Answers every dialog of the page in turn with the given answers: true accepts,
// false dismisses, a string accepts a prompt with it. Returns the messages seen.
function answerDialogs(page, answers) {
  const seen = [];
  const handler = async (dialog) => {
    seen.push({type: dialog.type(), message: dialog.message(), defaultValue: dialog.defaultValue()});
    const answer = answers.length ? answers.shift() : false;
    if (answer === false) await dialog.dismiss();
    else if (typeof answer === 'string') await dialog.accept(answer);
    else await dialog.accept();
  };
  page.on('dialog', handler);
  return {seen, stop: () => page.off('dialog', handler)};
}

// ---------------------------------------------------------------------------
// IRC

async function startIrcServer() {
  const root = scratchFolder('ngircd');
  const port = await freePort();
  const config = path.join(root, 'ngircd.conf');
  fs.writeFileSync(config, [
    '[Global]', 'Name = irc.pages.test', 'Info = Wrenlow page test server', 'Listen = 127.0.0.1', 'Ports = ' + port,
    'PidFile = ' + path.join(root, 'ngircd.pid'), 'MotdPhrase = "Wrenlow page test server"',
    '[Limits]', 'MaxConnections = 0', 'MaxConnectionsIP = 0', 'MaxJoins = 0', 'MaxNickLength = 30',
    'PingTimeout = 120', 'PongTimeout = 60', 'MaxPenaltyTime = 0',
    '[Options]', 'DNS = no', 'Ident = no', 'PAM = no', 'RequireAuthPing = no', '',
  ].join('\n'));
  const output = fs.openSync(path.join(root, 'output.log'), 'a');
  const child = childProcess.spawn('ngircd', ['-n', '-f', config], {stdio: ['ignore', output, output]});
  fs.closeSync(output);
  await waitFor(() => new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  }), {message: 'ngircd'});
  return {
    port,
    close: async () => {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGKILL');
        await ended;
      }
      fs.rmSync(root, {recursive: true, force: true});
    },
  };
}

// A person on IRC speaking plain protocol lines.
async function ircPerson(port, nickname) {
  const socket = net.connect(port, '127.0.0.1');
  const person = {lines: [], socket};
  let pending = '';
  socket.setEncoding('utf8');
  socket.on('data', (data) => {
    pending += data;
    let at;
    while ((at = pending.indexOf('\r\n')) >= 0) {
      const line = pending.slice(0, at);
      pending = pending.slice(at + 2);
      person.lines.push(line);
      if (line.startsWith('PING ')) socket.write('PONG ' + line.slice(5) + '\r\n');
    }
  });
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  person.send = (line) => socket.write(line + '\r\n');
  person.waitLine = (pattern, message) => waitFor(() => person.lines.find((line) => pattern.test(line)), {message: message || String(pattern)});
  person.send('NICK ' + nickname);
  person.send('USER ' + nickname + ' 0 * :' + nickname);
  await person.waitLine(/^:\S+ 001 /, nickname + ' registered');
  person.close = () => { socket.destroy(); };
  return person;
}

module.exports = {
  password, waitFor, startWrenlow, startBrowser, signIn, openDashboard, closeAll, openEditorFrame,
  answerDialogs, startIrcServer, ircPerson,
};
