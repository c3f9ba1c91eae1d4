// The timings bench/gallery_bench.sh prints: camhost serve over a real-size card, in chromium.
import {spawn} from 'node:child_process';
import {createRequire} from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {fileURLToPath} from 'node:url';

const repo = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const {chromium} = createRequire(path.join(repo, 'tests/gallery/package.json'))('playwright-core');
const firstScreenGoalMs = 1000;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(folder, 'chromium');
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no chromium on PATH');
}

// Run in the page: whether every thumbnail in the window has arrived.
function inViewLoaded() {
  const images = [...document.querySelectorAll('.tile img')].filter((image) => {
    const box = image.getBoundingClientRect();
    return box.bottom > 0 && box.top < window.innerHeight;
  });
  return images.length > 0 && images.every((image) => image.complete && image.naturalWidth > 0);
}

async function round(browser, work) {
  const started = performance.now();
  const child = spawn(process.env.CAMHOST,
                      ['--card', process.env.CARD, 'serve', '--out', path.join(work, 'out')],
                      {env: {...process.env, TMP: work, XDG_STATE_HOME: work}, stdio: ['ignore', 'pipe', 'inherit']});
  const line = await new Promise((resolve) =>
    readline.createInterface({input: child.stdout}).once('line', resolve));
  const startMs = performance.now() - started;
  const address = line.replace(/^camhost: gallery at /, '');
  const context = await browser.newContext({viewport: {width: 1280, height: 800}});
  const page = await context.newPage();
  try {
    await page.goto(address, {waitUntil: 'commit'});
    await page.waitForFunction(inViewLoaded, null, {polling: 'raf'});
    const firstScreenMs = await page.evaluate(() => performance.now());
    const total = await page.evaluate(() => document.getElementById('count').textContent);
    const listMs = await page.evaluate(() => {
      const entry = performance.getEntriesByType('resource')
          .find((e) => e.name.includes('/api/pictures?offset=0'));
      return entry.responseEnd - entry.startTime;
    });
    // Down to the middle of the card, a page of the list at a time, and its thumbnails.
    const half = Math.floor(Number(process.env.PICTURES) / 2);
    const jumpStart = await page.evaluate(() => performance.now());
    while (await page.evaluate(() => document.querySelectorAll('.tile').length) < half) {
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      await page.waitForTimeout(20);
    }
    await page.evaluate((index) => document.querySelectorAll('.tile')[index].scrollIntoView(),
                        half - 1);
    await page.waitForFunction(inViewLoaded, null, {polling: 'raf'});
    const jumpMs = await page.evaluate(() => performance.now()) - jumpStart;
    return {startMs, firstScreenMs, listMs, jumpMs, total};
  } finally {
    await context.close();
    child.kill('SIGINT');
    await new Promise((resolve) => child.once('exit', resolve));
  }
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const results = [];
try {
  for (let i = 0; i < Number(process.env.ROUNDS); ++i) {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'gallery-bench-'));
    try {
      results.push(await round(browser, work));
    } finally {
      fs.rmSync(work, {recursive: true, force: true});
    }
  }
} finally {
  await browser.close();
}
const best = (key) => Math.min(...results.map((result) => result[key]));
console.log(`card: ${results[0].total}, best of ${results.length} rounds`);
console.log(`camhost serve start (list read, address printed)  ${best('startMs').toFixed(0)} ms`);
console.log(`first screen (page opened to thumbnails in view)  ${best('firstScreenMs').toFixed(0)} ms`);
console.log(`list, first page of 200                           ${best('listMs').toFixed(1)} ms`);
console.log(`scrolled to the middle, its thumbnails in view   ${best('jumpMs').toFixed(0)} ms`);
console.log(`first screen / goal of ${firstScreenGoalMs} ms: ${(best('firstScreenMs') / firstScreenGoalMs).toFixed(2)}`);
