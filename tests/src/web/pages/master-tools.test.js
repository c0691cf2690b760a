// The master configuration page and the tool page in the dashboard's dialog.
// The pricing document cannot be reached, so the pricing replies are served by
// the browser's request interception in the API's own shapes.
'use strict';

const assert = require('node:assert/strict');
const {test, before, after} = require('node:test');
const h = require('./harness');

let program;
let browser;
let page;

before(async () => {
  ({program, browser, page} = await h.openDashboard({bots: {alpha: {nickname: 'AlphaNick', server: '', enabled: false}}}));
});

after(() => h.closeAll(browser, program));

const statusOf = (frame) => frame.textContent('#status');
const masterFrame = () => page.frames().find((f) => f.url().includes('master.html'));

// Answers the pricing actions of POST master/ itself; everything else goes through.
async function interceptPricing(replies) {
  const seen = [];
  await page.route('**/wrenlow/api/master/', async (route) => {
    const request = route.request();
    const body = request.method() === 'POST' ? JSON.parse(request.postData() || '{}') : {};
    if (body.action in replies) {
      seen.push({body, password: request.headers()['x-api-password']});
      await route.fulfill({status: 200, contentType: 'application/json', json: replies[body.action](body)});
    } else {
      await route.continue();
    }
  });
  return seen;
}

test('the master page shows the key state, pricing status and addresses', async () => {
  const frame = await h.openEditorFrame(page, 'master.html', 'Master Config');
  await frame.waitForFunction(() => document.getElementById('modelsApiUrl').value !== '');
  assert.equal(await frame.textContent('#keyStatus'), 'An OpenAI key is configured. Its value is never returned to the browser.');
  assert.equal(await frame.inputValue('#modelsApiUrl'), program.fakeModels.url);
  assert.equal(await frame.inputValue('#completionsApiUrl'), '');
  const status = (await program.api('master/')).pricing;
  assert.equal(await frame.textContent('#pricingCount'),
               status.modelCount + ' models configured. Last verified: ' + status.verifiedAt + '.');
  assert.equal(await frame.textContent('#pricingSource'), 'Source: ' + status.source);
  assert.equal(await frame.isDisabled('#applyPricing'), true);
});

test('unsaved master changes are asked about, an empty key is refused locally', async () => {
  const frame = masterFrame();
  await frame.click('#saveKey');
  assert.equal(await statusOf(frame), 'Enter a replacement OpenAI key.');

  await frame.fill('#responsesApiUrl', 'http://127.0.0.1:9/other');
  const declined = h.answerDialogs(page, [false]);
  await frame.press('#responsesApiUrl', 'Escape');
  await h.waitFor(() => declined.seen.length === 1, {message: 'the discard question'});
  declined.stop();
  assert.equal(declined.seen[0].message, 'Discard unsaved master configuration changes?');
  assert.equal(await page.evaluate(() => document.getElementById('editorDialog').open), true);
  await frame.fill('#responsesApiUrl', '');
});

test('a pricing preview is shown as a table and applied with its token', async () => {
  const frame = masterFrame();
  const seen = await interceptPricing({
    previewPricing: () => ({preview: {
      token: 'token-1', modelCount: 2, expiresAt: Date.now() + 600000, skipped: ['gpt-x: no cached-input price published'],
      changes: [
        {model: 'gpt-new', before: null, after: {inputPerMillion: 1.25, cachedInputPerMillion: 0.125, outputPerMillion: 10}},
        {model: 'gpt-long', before: {inputPerMillion: 2, cachedInputPerMillion: 0.5, outputPerMillion: 8},
         after: {inputPerMillion: 2.5, cachedInputPerMillion: 0.25, outputPerMillion: 15, longContextThreshold: 272000,
                 longContextInputMultiplier: 2, longContextOutputMultiplier: 1.5}},
      ]}}),
    applyPricing: (body) => (body.token === 'token-1'
      ? {pricing: {currency: 'USD', source: 'https://pricing.example', verifiedAt: '2026-12-21T09:00:00Z', modelCount: 7, updated: 2}}
      : {error: 'Pricing preview expired or was replaced; fetch a new preview.'}),
  });
  await frame.click('#fetchPricing');
  await frame.waitForFunction(() => !document.getElementById('preview').hidden);
  const rows = await frame.$$eval('#previewRows tr', (trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
  assert.deepEqual(rows, [
    ['gpt-new', '(new) -> $1.25', '(new) -> $0.125', '(new) -> $10', 'Standard'],
    ['gpt-long', '$2 -> $2.5', '$0.5 -> $0.25', '$8 -> $15', 'Above 272000 input tokens: input x2, output x1.5'],
  ]);
  assert.equal(await frame.textContent('#previewSummary'), '2 new or changed models. Preview expires in 10 minutes.');
  assert.equal(await frame.textContent('#previewSkipped'),
               'Not imported: gpt-x: no cached-input price published. Existing entries for these models remain unchanged.');
  assert.equal(await statusOf(frame), 'Review the changes, then apply. Existing prices have not changed yet.');
  assert.equal(await frame.isDisabled('#applyPricing'), false);

  await frame.click('#applyPricing');
  await frame.waitForFunction(() => document.getElementById('status').textContent.startsWith('Pricing updated'));
  assert.equal(await statusOf(frame), 'Pricing updated: 2 models changed. Historical cost estimates were preserved.');
  assert.equal(await frame.textContent('#pricingCount'), '7 models configured. Last verified: 2026-12-21T09:00:00Z.');
  assert.equal(await frame.isVisible('#preview'), false);
  assert.equal(await frame.isDisabled('#applyPricing'), true);
  assert.deepEqual(seen.map((s) => [s.body.action, s.password]), [['previewPricing', h.password], ['applyPricing', h.password]]);
  assert.equal(seen[1].body.token, 'token-1');
  await page.unroute('**/wrenlow/api/master/');
});

test('an expired preview keeps its table and says so', async () => {
  const frame = masterFrame();
  await interceptPricing({
    previewPricing: () => ({preview: {token: 'old', changes: [], skipped: [], modelCount: 0}}),
    applyPricing: () => ({error: 'Pricing preview expired or was replaced; fetch a new preview.'}),
  });
  await frame.click('#fetchPricing');
  await frame.waitForFunction(() => !document.getElementById('preview').hidden);
  await frame.click('#applyPricing');
  await frame.waitForFunction(() => document.getElementById('status').textContent.includes('expired'));
  assert.equal(await statusOf(frame), 'Pricing preview expired or was replaced; fetch a new preview.');
  assert.equal(await frame.getAttribute('#status', 'class'), 'status error');
  assert.equal(await frame.isVisible('#preview'), true);
  await page.unroute('**/wrenlow/api/master/');
});

test('a request still running keeps the dialog open', async () => {
  const frame = masterFrame();
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/wrenlow/api/master/', async (route) => {
    await held;
    await route.fulfill({status: 200, contentType: 'application/json', json: {preview: {token: 't', changes: [], skipped: []}}});
  });
  await frame.click('#fetchPricing');
  await frame.waitForFunction(() => document.getElementById('fetchPricing').disabled);
  assert.equal(await page.evaluate(() => window.closeEditor()), false);
  assert.equal(await statusOf(frame), 'Please wait for the current request to finish.');
  release();
  await frame.waitForFunction(() => !document.getElementById('fetchPricing').disabled);
  await page.unroute('**/wrenlow/api/master/');
});

test('saving the key and the address overrides', async () => {
  const frame = masterFrame();
  await frame.fill('#openAiKey', '  sk-replaced  ');
  await frame.click('#saveKey');
  await frame.waitForFunction(() => document.getElementById('status').textContent.startsWith('OpenAI key saved'));
  assert.equal(await statusOf(frame), 'OpenAI key saved. New requests will use it; no restart needed.');
  assert.equal(await frame.inputValue('#openAiKey'), '');

  await frame.fill('#completionsApiUrl', 'http://127.0.0.1:9/v1/chat/completions');
  await frame.click('#saveUrls');
  await frame.waitForFunction(() => document.getElementById('status').textContent.startsWith('API URL overrides saved'));
  assert.equal((await program.api('master/')).apiUrls.completionsApiUrl, 'http://127.0.0.1:9/v1/chat/completions');
  assert.equal(await page.evaluate(() => window.closeEditor()), true);  // nothing unsaved now
});

test('the tool page checks every card before sending and shows what was stored', async () => {
  await page.evaluate(() => window.closeEditor(undefined, true));
  const frame = await h.openEditorFrame(page, 'tools.html', 'Tools', 'alpha');
  await frame.waitForFunction(() => document.getElementById('heading').textContent === 'alpha - Tools');
  assert.equal(await frame.isVisible('#noTools'), true);

  await frame.click('#addTool');
  await frame.fill('.tool-card .tool-url', 'ftp://example.invalid/x');
  await frame.click('.tool-card button:has-text("Add Parameter")');
  await frame.fill('.param-row .param-name', 'bad name');
  await frame.fill('.param-row .param-value', 'x');
  await frame.click('#saveButton');
  assert.equal(await statusOf(frame), 'Tool 1 needs a purpose. Tool 1 needs an http(s) URL. ' +
                                      'Tool 1: parameter names may only use letters, numbers, _ and -.');
  assert.deepEqual((await program.api('bot/alpha/tools/')).toolUrls, []);

  await frame.fill('.tool-card .tool-purpose', 'Find the weather');
  await frame.fill('.tool-card .tool-url', 'https://weather.example/api');
  await frame.fill('.param-row .param-name', 'city');
  await frame.fill('.param-row .param-value', '  the city asked about  ');
  await frame.click('.tool-card button:has-text("Add Parameter")');
  await frame.fill('.param-row:nth-child(2) .param-name', 'units');
  await frame.fill('.param-row:nth-child(2) .param-value', ' metric ');
  await frame.selectOption('.param-row:nth-child(2) .param-mode', 'exactly');
  await frame.selectOption('.tool-card .tool-method', 'GET');
  await frame.click('#saveButton');
  await frame.waitForFunction(() => document.getElementById('status').textContent.startsWith('Saved'));
  assert.equal(await statusOf(frame), 'Saved. The bot will use these tools on its next reply.');
  const stored = (await program.api('bot/alpha/tools/')).toolUrls;
  assert.equal(stored.length, 1);
  assert.equal(stored[0].purpose, 'Find the weather');
  assert.equal(stored[0].method, 'GET');
  assert.equal(stored[0].params.city, 'the city asked about');
  assert.deepEqual(stored[0].params.units, {mode: 'exactly', value: ' metric '});
  assert.equal(await frame.inputValue('.param-row:nth-child(2) .param-value'), ' metric ');
  assert.equal(await frame.inputValue('.param-row:nth-child(2) .param-mode'), 'exactly');
});
