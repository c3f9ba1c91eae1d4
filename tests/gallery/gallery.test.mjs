// camhost serve's page in a real browser: the system's chromium, headless, driven by Playwright,
// against a real camhost serving a card folder through the plug-in and the simulated camera.
//
// Set by CTest: CAMHOST (the program), CAMHOST_PLUGIN (the plug-in's test build, whose camera lock
// CAMERA_TEST_LOCK_NAME names), CARD_MAKER (simcam_make_card), MUTEX_HOLDER (a second program that
// holds the camera lock), SCREENSHOT_DIR (where the grid's picture goes).
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, spawnSync, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {chromium} from 'playwright-core';

const camhost = process.env.CAMHOST;
const plugin = process.env.CAMHOST_PLUGIN;
const cardMaker = process.env.CARD_MAKER;
const mutexHolder = process.env.MUTEX_HOLDER;
const screenshotDir = process.env.SCREENSHOT_DIR || os.tmpdir();
const lockName = process.env.CAMERA_TEST_LOCK_NAME;
// Pictures per page of the list the page reads (gallery.js): the large card needs more.
const listPage = 200;

let browser;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'camhost-gallery-'));

function findOnPath(names) {
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (ignored) {}
    }
  }
  return null;
}

// The sample card: a dozen pictures of several sizes and orientations.
function makeSampleCard(folder) {
  fs.mkdirSync(folder, {recursive: true});
  execFileSync(cardMaker, [folder], {stdio: 'ignore'});
  return fs.readdirSync(folder).sort();
}

// A card of copies in folders of their own, as a camera's DCIM folders are, to have more than a
// page of the list.
function makeLargeCard(folder, copies) {
  const sample = path.join(work, 'sample');
  const names = makeSampleCard(sample);
  for (let i = 0; i < copies; ++i) {
    const sub = path.join(folder, 'DCIM', `${100 + i}SIMCM`);
    fs.mkdirSync(sub, {recursive: true});
    for (const name of names) fs.copyFileSync(path.join(sample, name), path.join(sub, name));
  }
  return copies * names.length;
}

// camhost serve on a free port; resolves once it has printed its address.
async function serve(card, out, {options = [], environment = {}, state = null} = {}) {
  const tmp = fs.mkdtempSync(path.join(work, 'tmp-'));
  // No folder: camhost's own default, or the one its settings hold.
  const folder = out === null ? [] : ['--out', out];
  const child = spawn(camhost, ['--plugin', plugin, '--card', card, 'serve', ...folder,
                                ...options], {
    // The import history of this run alone, or the one given, and the cache of this run alone.
    env: {...process.env, TMP: tmp, XDG_STATE_HOME: state || path.join(tmp, 'state'),
          XDG_CACHE_HOME: path.join(tmp, 'cache'), CAMHOST_CAMERA_WAIT_MS: '60000',
          ...environment},
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (data) => { errors += data; });
  const line = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({input: child.stdout});
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`camhost ended (${code}): ${errors}`)));
  });
  const match = /^camhost: gallery at (http:\/\/127\.0\.0\.1:\d+\/#token=([0-9a-f]{64}))$/.exec(line);
  assert.ok(match, `camhost's first line: ${line}`);
  return {
    address: match[1],
    token: match[2],
    errors: () => errors,
    // Ctrl+C: camhost stops serving and ends well.
    stop: () => new Promise((resolve) => {
      child.once('exit', (code, signal) => resolve({code, signal}));
      child.kill('SIGINT');
    }),
  };
}

// The camera lock held by another program until released.
async function holdCamera() {
  const child = spawn(mutexHolder, [lockName, 'wait', '0'], {stdio: ['pipe', 'pipe', 'inherit']});
  await new Promise((resolve, reject) => {
    const lines = readline.createInterface({input: child.stdout});
    lines.on('line', (line) => { if (line === 'locked') resolve(); });
    child.once('exit', (code) => reject(new Error(`mutex_holder ended (${code})`)));
  });
  return () => new Promise((resolve) => {
    child.once('exit', resolve);
    child.stdin.end();
  });
}

// Whether every thumbnail in the window has arrived (run in the page).
function inViewLoaded() {
  const images = [...document.querySelectorAll('.tile img')].filter((image) => {
    const box = image.getBoundingClientRect();
    return box.bottom > 0 && box.top < window.innerHeight;
  });
  return images.length > 0 && images.every((image) => image.complete && image.naturalWidth > 0);
}

// The next question the page asks, answered yes or no. The page asks once it has every mark,
// which may be a moment after the click.
function nextQuestion(page, yes) {
  return new Promise((resolve) => page.once('dialog', (dialog) => {
    resolve(dialog.message());
    if (yes) dialog.accept(); else dialog.dismiss();
  }));
}

async function openGallery(address) {
  const context = await browser.newContext({viewport: {width: 1280, height: 800}});
  const page = await context.newPage();
  const thumbnails = [];
  page.on('request', (request) => {
    if (request.url().includes('/api/thumbnail/')) thumbnails.push(request.url());
  });
  await page.goto(address);
  await page.locator('.tile').first().waitFor();
  return {page, context, thumbnails};
}

before(async () => {
  for (const [name, value] of Object.entries({camhost, plugin, cardMaker, mutexHolder})) {
    assert.ok(value && fs.existsSync(value), `${name} is set to a program: ${value}`);
  }
  assert.ok(lockName, 'CAMERA_TEST_LOCK_NAME names the camera lock of the tests');
  const executablePath = process.env.CHROMIUM || findOnPath(['chromium', 'chromium-browser']);
  assert.ok(executablePath, 'chromium is on PATH (or CHROMIUM names it)');
  browser = await chromium.launch({
    executablePath,
    headless: true,
    // Nothing but the page: this machine may have no network at all.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(work, {recursive: true, force: true});
});

test('the grid shows every picture, reading more as the user scrolls', async () => {
  const card = path.join(work, 'large-card');
  const count = makeLargeCard(card, 40);
  assert.ok(count > 2 * listPage);
  const server = await serve(card, path.join(work, 'large-out'));
  const {page, context, thumbnails} = await openGallery(server.address);
  try {
    // The address loses its token once the page is open; the tab keeps it.
    assert.equal(new URL(page.url()).hash, '');
    assert.equal(new URL(page.url()).search, '');
    await page.waitForFunction(inViewLoaded);
    const first = await page.locator('.tile').count();
    assert.ok(first < count, `${first} tiles at first, of ${count}`);
    assert.match(await page.locator('#count').textContent(), new RegExp(`^${count} pictures`));
    // The header names the camera by the model its module reports.
    assert.equal(await page.locator('#camera').textContent(), 'Simulated camera');
    // Only what is in view, or nearly, is fetched.
    const asked = thumbnails.length;
    assert.ok(asked < first, `${asked} thumbnails asked for at first`);
    await page.screenshot({path: path.join(screenshotDir, 'gallery-grid.png')});

    // Scrolling to the end, again and again, brings every picture in.
    for (let shown = first; shown < count;) {
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await page.waitForFunction((before) => document.querySelectorAll('.tile').length > before,
                                 shown);
      shown = await page.locator('.tile').count();
    }
    assert.equal(await page.locator('.tile').count(), count);
    await page.waitForFunction(inViewLoaded);
    // The ones scrolled to, not the ones jumped over.
    assert.ok(thumbnails.length > asked, 'scrolling asked for more thumbnails');
    assert.ok(thumbnails.length < count / 2, `${thumbnails.length} thumbnails asked for in all`);
    const names = await page.locator('.tile figcaption').allTextContents();
    assert.equal(new Set(names).size, 12, 'the sample card\'s names, in every folder');
    assert.equal(await page.locator('.tile .failed').count(), 0);
  } finally {
    await context.close();
    const ended = await server.stop();
    assert.deepEqual(ended, {code: 0, signal: null}, server.errors());
  }
});

test('pictures open upright, are imported with progress and deleted after a confirmation',
     async () => {
  const card = path.join(work, 'card');
  const out = path.join(work, 'out');
  const names = makeSampleCard(card);
  const server = await serve(card, out);
  const {page, context} = await openGallery(server.address);
  try {
    await page.waitForFunction(() => document.querySelectorAll('.tile').length === 12);
    assert.deepEqual((await page.locator('.tile figcaption').allTextContents()).sort(), names);

    // A click opens the picture; the third is stored on its side with an EXIF orientation of 6
    // and shows 768 wide and 1024 high, as it was taken.
    await page.locator('.tile').nth(2).locator('.thumb').click();
    const viewerImage = page.locator('#viewer-image');
    await viewerImage.waitFor({state: 'visible'});
    assert.match(await page.locator('#viewer-name').textContent(), /^DSC_0003\.JPG \(3 of 12\)$/);
    assert.deepEqual(await viewerImage.evaluate((image) => [image.naturalWidth, image.naturalHeight]),
                     [768, 1024]);
    await page.locator('#next').click();
    await page.waitForFunction(() => document.getElementById('viewer-name').textContent
        .startsWith('DSC_0004.JPG') && !document.getElementById('viewer-image').hidden);
    assert.deepEqual(await viewerImage.evaluate((image) => [image.naturalWidth, image.naturalHeight]),
                     [800, 600]);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(() => document.getElementById('viewer-name').textContent
        .startsWith('DSC_0002.JPG') && !document.getElementById('viewer-image').hidden);
    assert.deepEqual(await viewerImage.evaluate((image) => [image.naturalWidth, image.naturalHeight]),
                     [480, 640]);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#viewer').isHidden(), true);

    // A click, then a shift-click three further: four; a click takes one away again.
    const boxes = page.locator('.tile input');
    await boxes.nth(4).click();
    await boxes.nth(7).click({modifiers: ['Shift']});
    assert.equal(await page.locator('.tile.selected').count(), 4);
    await boxes.nth(7).click();
    const chosen = await page.locator('.tile.selected figcaption').allTextContents();
    assert.deepEqual(chosen, ['DSC_0005.JPG', 'DSC_0006.JPG', 'DSC_0007.JPG']);
    assert.match(await page.locator('#count').textContent(), /12 pictures, 3 selected/);

    // What the progress bar shows on the way, seen by the page itself.
    await page.evaluate(() => {
      window.progressSeen = [];
      new MutationObserver(() => {
        const bar = document.getElementById('progress');
        window.progressSeen.push([bar.value, bar.max]);
      }).observe(document.getElementById('progress-text'), {childList: true, characterData: true,
                                                           subtree: true});
    });
    // Another program holds the camera for a moment: the import waits at its first picture.
    const release = await holdCamera();
    await page.locator('#import').click();
    await page.locator('#progress-box').waitFor({state: 'visible'});
    await page.waitForFunction(() => document.getElementById('progress-text').textContent
        .startsWith('0 of 3'));
    assert.equal(await page.locator('#cancel').isVisible(), true);
    await release();
    await page.waitForFunction(() => document.getElementById('message').textContent
        .startsWith('Imported'));
    assert.match(await page.locator('#message').textContent(),
                 new RegExp(`^Imported 3 pictures into ${out.replace(/[/.]/g, '\\$&')}\\.$`));
    const seen = await page.evaluate(() => window.progressSeen);
    assert.deepEqual(seen[0], [0, 3]);
    assert.deepEqual(seen[seen.length - 1], [3, 3]);
    // In the dated layout's folders, each the card's own bytes.
    const saved = fs.readdirSync(out, {recursive: true})
        .filter((name) => !name.split(path.sep).some((part) => part.startsWith('.')))
        .filter((name) => fs.statSync(path.join(out, name)).isFile());
    assert.deepEqual(saved.map((name) => path.basename(name)).sort(), chosen);
    for (const name of saved) {
      assert.ok(path.dirname(name) !== '.', `${name} is in a dated folder`);
      assert.ok(fs.readFileSync(path.join(out, name))
                    .equals(fs.readFileSync(path.join(card, path.basename(name)))),
                `${name} is the card's picture`);
    }
    await page.waitForFunction(() => document.querySelectorAll('.tile .mark').length === 3);
    assert.deepEqual(await page.locator('.tile:has(.mark) figcaption').allTextContents(), chosen);

    // "Select new": every picture but the three imported.
    // It asks the server for the marks first, so the selection changes a moment after the click.
    await page.locator('#select-new').click();
    await page.waitForFunction(() => document.querySelectorAll('.tile.selected').length !== 3,
                               null, {timeout: 10000});
    assert.equal(await page.locator('.tile.selected').count(), 9);
    assert.deepEqual(
        (await page.locator('.tile.selected figcaption').allTextContents())
            .filter((name) => chosen.includes(name)), [], 'none of the imported ones');
    await page.locator('#select-all').click();
    await page.waitForFunction(() => document.querySelectorAll('.tile.selected').length === 12,
                               null, {timeout: 10000});
    await page.locator('#select-none').click();
    for (const index of [4, 5, 6]) await boxes.nth(index).click();

    // Delete asks first, naming how many; a no keeps them.
    const refused = nextQuestion(page, false);
    await page.locator('#delete').click();
    assert.match(await refused, /^Delete 3 pictures from the camera\? Each has a saved copy\./);
    assert.equal(fs.readdirSync(card).length, 12);
    const accepted = nextQuestion(page, true);
    await page.locator('#delete').click();
    await accepted;
    await page.waitForFunction(() => document.getElementById('message').textContent
        .startsWith('Deleted'));
    assert.equal(await page.locator('#message').textContent(), 'Deleted 3 pictures.');
    assert.deepEqual(fs.readdirSync(card).sort(), names.filter((name) => !chosen.includes(name)));
    assert.equal(await page.locator('.tile').count(), 9);
    assert.match(await page.locator('#count').textContent(), /^9 pictures$/);
    // The deleted ones were the imported ones: what is left has no copy. The verdict and the
    // thumbnails in view come before the card goes, so that only the click below fails.
    await page.waitForFunction(() => document.getElementById('verdict').textContent ===
        'do not format the card: 9 of 9 pictures have no checked copy (9 never saved)',
                               null, {timeout: 10000});
    await page.waitForFunction(inViewLoaded, null, {timeout: 10000});

    // The card goes away: what fails says so on the page, which stays as it was.
    fs.rmSync(card, {recursive: true});
    await page.locator('.tile').nth(0).locator('.thumb').click();
    // The bar still says what the delete did until the failure replaces it.
    await page.waitForFunction(() => document.getElementById('message').textContent
        .startsWith('the transfer'), null, {timeout: 10000});
    assert.equal(await page.locator('#message').textContent(),
                 'the transfer of DSC_0001.JPG failed');
    assert.equal(await page.locator('#viewer-status').textContent(),
                 'the transfer of DSC_0001.JPG failed');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.tile').count(), 9);
  } finally {
    await context.close();
    const ended = await server.stop();
    assert.deepEqual(ended, {code: 0, signal: null}, server.errors());
  }
});

test('the header says whether the card can be formatted, as camhost verify does', async () => {
  const card = path.join(work, 'verdict-card');
  const out = path.join(work, 'verdict-out');
  const names = makeSampleCard(card);
  const server = await serve(card, out);
  const {page, context} = await openGallery(server.address);
  const verdict = page.locator('#verdict');
  const says = (text) => page.waitForFunction(
      (expected) => document.getElementById('verdict').textContent === expected, text,
      {timeout: 20000});
  try {
    await says('do not format the card: 12 of 12 pictures have no checked copy (12 never saved)');
    assert.match(await verdict.getAttribute('class'), /\bunsafe\b/);

    // Everything imported: every copy checks out.
    await page.waitForFunction(() => document.querySelectorAll('.tile').length === 12);
    await page.locator('#select-all').click();
    await page.waitForFunction(() => document.querySelectorAll('.tile.selected').length === 12,
                               null, {timeout: 10000});
    await page.locator('#import').click();
    await page.waitForFunction(() => document.getElementById('message').textContent
        .startsWith('Imported 12'), null, {timeout: 20000});
    await says('the card can be formatted: all 12 pictures have a checked copy');
    assert.match(await verdict.getAttribute('class'), /\bsafe\b/);

    // A copy changed on disk afterwards: the next look says so.
    const saved = fs.readdirSync(out, {recursive: true})
        .filter((name) => !name.split(path.sep).some((part) => part.startsWith('.')))
        .filter((name) => fs.statSync(path.join(out, name)).isFile());
    assert.equal(saved.length, names.length);
    fs.writeFileSync(path.join(out, saved[0]), 'not the picture any more');
    await page.locator('#refresh').click();
    await says('do not format the card: 1 of 12 pictures has no checked copy ' +
               '(1 saved, but no copy of it checks out)');
    assert.match(await verdict.getAttribute('class'), /\bunsafe\b/);
  } finally {
    await context.close();
    const ended = await server.stop();
    assert.deepEqual(ended, {code: 0, signal: null}, server.errors());
  }
});

test('every mark is right at once, the delete question counts what has no copy, and a card ' +
     'taken out empties the grid', async () => {
  const card = path.join(work, 'marks-card');
  const out = path.join(work, 'marks-out');
  const count = makeLargeCard(card, 30);
  // The command line imported the first hundred pictures before, into the same history.
  const state = fs.mkdtempSync(path.join(work, 'state-'));
  const env = {...process.env, XDG_STATE_HOME: state, TMP: fs.mkdtempSync(path.join(work, 'tmp-'))};
  const listed = JSON.parse(
      execFileSync(camhost, ['--plugin', plugin, '--card', card, 'list', '--json'], {env}));
  assert.equal(listed.length, count);
  const imported = listed.slice(0, 100).map((picture) => picture.id);
  execFileSync(camhost, ['--plugin', plugin, '--card', card, 'import', '--out', out, ...imported],
               {env, stdio: 'ignore'});
  const server = await serve(card, out, {state});
  const {page, context} = await openGallery(server.address);
  try {
    // Off-screen pictures included, with no thumbnail shown for them.
    await page.locator('#select-new').click();
    await page.waitForFunction((n) => document.querySelectorAll('.tile.selected').length === n,
                               count - 100, {timeout: 30000});
    const chosen = await page.locator('.tile.selected').evaluateAll(
        (tiles) => tiles.map((tile) => tile.dataset.id));
    assert.deepEqual(chosen.filter((id) => imported.includes(id)), [], 'none imported before');

    // Two imported and two new: the question says two have no saved copy.
    await page.locator('#select-none').click();
    const boxes = page.locator('.tile input');
    await boxes.nth(98).click();
    await boxes.nth(101).click({modifiers: ['Shift']});
    assert.match(await page.locator('#count').textContent(), /4 selected/);
    const asked = nextQuestion(page, false);
    await page.locator('#delete').click();
    assert.match(await asked,
                 /^Delete 4 pictures from the camera\? 2 of them have no saved copy\./);
    assert.equal(await page.locator('.tile').nth(98).locator('.mark').count(), 1);
    assert.equal(await page.locator('.tile').nth(100).locator('.mark').count(), 0);

    // The card taken out: Refresh says so, and the grid no longer shows its pictures.
    fs.rmSync(card, {recursive: true});
    await page.locator('#refresh').click();
    await page.waitForFunction(() => document.querySelectorAll('.tile').length === 0, null,
                               {timeout: 10000});
    await page.waitForFunction(() => !document.getElementById('message').hidden);
    assert.match(await page.locator('#message').textContent(), /cannot be read/);
    assert.match(await page.locator('#count').textContent(), /^0 pictures/);
  } finally {
    await context.close();
    const ended = await server.stop();
    assert.deepEqual(ended, {code: 0, signal: null}, server.errors());
  }
});

// An image's pixels as the page shows them, or null before it has come (run in the page).
function pixelsOf(image) {
  if (!image || !image.complete || image.naturalWidth === 0) return null;
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  canvas.getContext('2d').drawImage(image, 0, 0);
  return canvas.toDataURL();
}

// The pixels of the page's image that selector names.
function pixelsIn(page, selector) {
  return page.evaluate(`(${pixelsOf})(document.querySelector(${JSON.stringify(selector)}))`);
}

// The first picture opened in the viewer: its pixels, once shown; the viewer closed again.
async function viewFirst(page) {
  await page.locator('.tile').first().locator('.thumb').click();
  await page.waitForFunction(() => !document.getElementById('viewer-image').hidden);
  const pixels = await pixelsIn(page, '#viewer-image');
  await page.keyboard.press('Escape');
  assert.ok(pixels);
  return pixels;
}

test('after a refresh, a name that holds another picture shows that picture, thumbnail and all',
     async () => {
  const card = path.join(work, 'card-swapped');
  const names = makeSampleCard(card);
  const server = await serve(card, path.join(work, 'out-swapped'));
  const {page, context} = await openGallery(server.address);
  try {
    await page.waitForFunction(inViewLoaded);
    const before = await pixelsIn(page, '.tile img');
    assert.ok(before);
    const firstId = await page.locator('.tile').first().getAttribute('data-id');
    await page.evaluate(() => { document.querySelector('.tile').dataset.before = 'yes'; });
    const pictureBefore = await viewFirst(page);

    // Another card with pictures of the same names: each name now holds the next one's picture.
    const bytes = names.map((name) => fs.readFileSync(path.join(card, name)));
    names.forEach((name, i) =>
      fs.writeFileSync(path.join(card, name), bytes[(i + 1) % names.length]));
    await page.locator('#refresh').click();
    // The grid made again; the browser may still hold the thumbnails it was shown before.
    await page.waitForFunction(() => document.querySelector('.tile') &&
                                     !document.querySelector('.tile').dataset.before);
    await page.waitForFunction(inViewLoaded);
    assert.equal(await page.locator('.tile').first().getAttribute('data-id'), firstId,
                 'the same name keeps its identifier');
    const after = await pixelsIn(page, '.tile img');
    assert.ok(after);
    assert.notEqual(after, before, 'the thumbnail of the picture that was there before');
    assert.notEqual(await viewFirst(page), pictureBefore, 'the picture that was there before');
    assert.equal(await page.locator('.tile .failed').count(), 0);
  } finally {
    await context.close();
    const ended = await server.stop();
    assert.deepEqual(ended, {code: 0, signal: null}, server.errors());
  }
});

test('a picture that comes onto the card while the page is open shows without a refresh',
     async () => {
  const card = path.join(work, 'card-growing');
  const names = makeSampleCard(card);
  const server = await serve(card, path.join(work, 'out-growing'));
  const {page, context} = await openGallery(server.address);
  try {
    await page.waitForFunction((n) => document.querySelectorAll('.tile').length === n,
                               names.length);
    // As a camera writes a new shot: under a name of its own, complete before it is listed.
    const shot = 'DSC_9999.JPG';
    fs.copyFileSync(path.join(card, names[0]), path.join(card, `.${shot}.part`));
    fs.renameSync(path.join(card, `.${shot}.part`), path.join(card, shot));
    await page.waitForFunction((name) => [...document.querySelectorAll('.tile figcaption')]
        .some((caption) => caption.textContent === name), shot, {timeout: 20000});
    assert.equal(await page.locator('.tile').count(), names.length + 1);
    assert.match(await page.locator('#count').textContent(), new RegExp(`^${names.length + 1} `));
  } finally {
    await context.close();
    const ended = await server.stop();
    assert.deepEqual(ended, {code: 0, signal: null}, server.errors());
  }
});

test('a page without the token gets nothing', async () => {
  const card = path.join(work, 'card-token');
  makeSampleCard(card);
  const server = await serve(card, path.join(work, 'out-token'));
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    const address = new URL(server.address);
    // The page itself holds nothing of the camera's; without the token it gets nothing more.
    const response = await page.goto(`${address.origin}/`);
    assert.equal(response.status(), 200);
    await page.waitForFunction(() => !document.getElementById('message').hidden);
    assert.match(await page.locator('#message').textContent(), /carries the gallery's token/);
    assert.equal(await page.locator('.tile').count(), 0);
  } finally {
    await context.close();
    await server.stop();
  }
});

// Another program listening on this machine, as any local user may run one: it keeps what the
// browser sends it.
async function recordingServer() {
  const received = [];
  const server = http.createServer((request, response) => {
    received.push({url: request.url, headers: request.headers});
    response.setHeader('Content-Type', 'text/html');
    response.end('<!doctype html><title>elsewhere</title><img src="/picture.png">');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    received,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

test('nothing the browser sends to another program on this machine lets it in', async () => {
  const card = path.join(work, 'card-elsewhere');
  makeSampleCard(card);
  const server = await serve(card, path.join(work, 'out-elsewhere'));
  const recorder = await recordingServer();
  const {page, context} = await openGallery(server.address);
  try {
    await page.waitForFunction(() => document.querySelectorAll('.tile').length === 12);
    // The same browser, on to the other program: by address, and by a link from the gallery.
    const other = await context.newPage();
    await other.goto(`${recorder.origin}/visited`);
    await page.evaluate((target) => {
      const link = document.createElement('a');
      link.href = target;
      document.body.append(link);
      link.click();
    }, `${recorder.origin}/followed`);
    await page.waitForURL(`${recorder.origin}/followed`);
    assert.ok(recorder.received.length >= 2, JSON.stringify(recorder.received));
    for (const {url, headers} of recorder.received) {
      assert.ok(!JSON.stringify({url, headers}).includes(server.token),
                `${url}: ${JSON.stringify(headers)}`);
    }

    // Whatever it got, played back to camhost, as it is and with each value as the token.
    const port = new URL(server.address).port;
    const values = recorder.received.flatMap(({headers}) =>
        Object.values(headers).flatMap((value) => String(value).split(/[;=,\s]+/)));
    for (const {headers} of recorder.received) {
      const sent = {...headers, host: `127.0.0.1:${port}`};
      for (const token of ['', ...values]) {
        if (token) sent['x-camhost-token'] = token;
        const list = await fetch(`http://127.0.0.1:${port}/api/pictures`, {headers: sent});
        assert.equal(list.status, 403, `the list with ${JSON.stringify(sent)}`);
        const removal = await fetch(`http://127.0.0.1:${port}/api/delete`, {
          method: 'POST',
          headers: {...sent, 'content-type': 'application/json'},
          body: JSON.stringify({ids: ['1', '2', '3']}),
        });
        assert.equal(removal.status, 403, `a deletion with ${JSON.stringify(sent)}`);
      }
    }
    // The same played back with the token itself is answered: only the token was missing.
    const {headers} = recorder.received[0];
    const answered = await fetch(`http://127.0.0.1:${port}/api/pictures`,
                                 {headers: {...headers, 'x-camhost-token': server.token}});
    assert.equal(answered.status, 200);
    assert.equal(fs.readdirSync(card).length, 12, 'every picture is still on the card');
  } finally {
    await context.close();
    await recorder.close();
    await server.stop();
  }
});

// Today as this machine's local time, as camhost dates an earlier import.
function localDay(date = new Date()) {
  const two = (number) => String(number).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

test('a picture imported before says so under its tile: when, and where it went', async () => {
  const card = path.join(work, 'reason-card');
  const home = fs.mkdtempSync(path.join(work, 'home-'));
  const out = path.join(home, 'Pictures');
  makeSampleCard(card);
  const began = localDay();
  // The home folder is the test's own, so that the saved copy is shown under ~.
  const server = await serve(card, out, {environment: {HOME: home}});
  const {page, context} = await openGallery(server.address);
  try {
    await page.waitForFunction(() => document.querySelectorAll('.tile').length === 12);
    const boxes = page.locator('.tile input');
    await boxes.nth(0).click();
    await page.locator('#import').click();
    await page.waitForFunction(() => document.getElementById('message').textContent
        .startsWith('Imported 1 picture'), null, {timeout: 20000});
    assert.equal(await page.locator('.tile .reason').count(), 0, 'nothing said of a saved one');
    const saved = fs.readdirSync(out, {recursive: true})
        .filter((name) => !name.split(path.sep).some((part) => part.startsWith('.')))
        .filter((name) => fs.statSync(path.join(out, name)).isFile());
    assert.equal(saved.length, 1);

    // Again with the next one: the first is not saved twice, and its tile says why.
    await boxes.nth(1).click();
    assert.equal(await page.locator('.tile.selected').count(), 2);
    await page.locator('#import').click();
    await page.waitForFunction(() => /; 1 imported before\.$/.test(
        document.getElementById('message').textContent), null, {timeout: 20000});
    const reason = page.locator('.tile').nth(0).locator('.reason');
    await reason.waitFor();
    const shown = `into ~/Pictures/${saved[0].split(path.sep).join('/')}`;
    const wanted = [began, localDay()].map((day) => `imported ${day} ${shown}`);
    const text = await reason.textContent();
    assert.ok(wanted.includes(text), `${text} is one of ${wanted}`);
    assert.equal(await reason.getAttribute('title'), text);
    assert.equal(await page.locator('.tile .reason').count(), 1, 'the one saved now says nothing');
  } finally {
    await context.close();
    const ended = await server.stop();
    assert.deepEqual(ended, {code: 0, signal: null}, server.errors());
  }
});

test('with no --out the gallery imports into the folder and layout camhost settings chose',
     async () => {
  const card = path.join(work, 'card-settings');
  makeSampleCard(card);
  const config = fs.mkdtempSync(path.join(work, 'config-'));
  const out = path.join(work, 'settings-out');
  execFileSync(camhost, ['settings', '--out', out, '--layout', 'kept/{name}'],
               {env: {...process.env, XDG_CONFIG_HOME: config}, stdio: 'ignore'});
  const server = await serve(card, null, {environment: {XDG_CONFIG_HOME: config}});
  try {
    const port = new URL(server.address).port;
    const headers = {'x-camhost-token': server.token};
    const list = await (await fetch(`http://127.0.0.1:${port}/api/pictures`, {headers})).json();
    assert.equal(list.folder, out);
    const chosen = list.pictures.slice(0, 2);
    const started = await fetch(`http://127.0.0.1:${port}/api/import`, {
      method: 'POST',
      headers: {...headers, 'content-type': 'application/json'},
      body: JSON.stringify({ids: chosen.map((picture) => picture.id)}),
    });
    assert.equal(started.status, 202, await started.text());
    // The import ends with both pictures in the chosen layout.
    const wanted = chosen.map((picture) => path.join(out, 'kept', picture.name)).sort();
    for (let tries = 0; !wanted.every((file) => fs.existsSync(file)); ++tries) {
      assert.ok(tries < 600, `never saved: ${wanted}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  } finally {
    await server.stop();
  }
});

test('--open gives the browser only the name of a private page that forwards to the gallery',
     async () => {
  const card = path.join(work, 'card-open');
  makeSampleCard(card);
  // The desktop's opener, replaced by one that notes what it was given.
  const bin = fs.mkdtempSync(path.join(work, 'bin-'));
  const noted = path.join(bin, 'arguments.json');
  fs.writeFileSync(path.join(bin, 'xdg-open'),
                   '#!/bin/sh\nexec node -e \'require("fs").writeFileSync(process.argv[1], ' +
                   `JSON.stringify(process.argv.slice(2)))' '${noted}' "$@"\n`, {mode: 0o755});
  // A cache folder every user can look into, so that only camhost's own folders keep them out.
  const open = fs.mkdtempSync(path.join(os.tmpdir(), 'camhost-open-'));
  fs.chmodSync(open, 0o755);
  const server = await serve(card, path.join(work, 'out-open'), {
    options: ['--open'],
    environment: {PATH: `${bin}${path.delimiter}${process.env.PATH}`, XDG_CACHE_HOME: open},
  });
  let context;
  try {
    while (!fs.existsSync(noted)) await new Promise((resolve) => setTimeout(resolve, 50));
    const given = JSON.parse(fs.readFileSync(noted, 'utf8'));
    assert.equal(given.length, 1, JSON.stringify(given));
    const [page] = given;
    assert.ok(!page.includes(server.token), page);
    assert.ok(path.isAbsolute(page) && page.startsWith(open + path.sep), page);
    const file = fs.lstatSync(page);
    assert.ok(file.isFile());
    assert.equal(file.mode & 0o777, 0o600);
    assert.equal(file.uid, process.getuid());
    for (let folder = path.dirname(page); folder !== open; folder = path.dirname(folder)) {
      const stat = fs.lstatSync(folder);
      assert.ok(stat.isDirectory() && stat.uid === process.getuid(), folder);
      assert.equal(stat.mode & 0o777, 0o700, folder);
    }
    // Another user reaches the cache folder but neither reads the page nor lists its folder.
    if (process.getuid() === 0) {
      const nobody = Number(execFileSync('id', ['-u', 'nobody'], {encoding: 'utf8'}));
      const group = Number(execFileSync('id', ['-g', 'nobody'], {encoding: 'utf8'}));
      const asNobody = (...command) =>
          spawnSync(command[0], command.slice(1), {uid: nobody, gid: group, stdio: 'ignore'});
      assert.equal(asNobody('ls', open).status, 0);
      assert.notEqual(asNobody('cat', page).status, 0);
      assert.notEqual(asNobody('ls', path.dirname(page)).status, 0);
    }

    // The browser given that page ends at the gallery, which works.
    context = await browser.newContext();
    const tab = await context.newPage();
    await tab.goto(`file://${page}`);
    await tab.waitForURL(`${new URL(server.address).origin}/`);
    await tab.waitForFunction(() => document.querySelectorAll('.tile').length === 12);
  } finally {
    if (context) await context.close();
    const ended = await server.stop();
    assert.deepEqual(ended, {code: 0, signal: null}, server.errors());
  }
  assert.equal(fs.readdirSync(path.join(open, 'camhost')).length, 0, 'the page goes with camhost');
  fs.rmSync(open, {recursive: true, force: true});
});
