// The gallery page: the camera's pictures as a grid, read from camhost a page at a time as the
// user scrolls, with the thumbnails fetched only when they come into view.
'use strict';

// The token comes in the address after '#', which the browser sends to no server; the tab keeps
// it (storage is kept apart by port, cookies are not) for a reload once the address shows it no
// more.
const token = (() => {
  const given = /^#token=([0-9a-f]+)$/.exec(location.hash);
  if (given) {
    sessionStorage.setItem('camhost-token', given[1]);
    history.replaceState(null, '', location.pathname);
  }
  return sessionStorage.getItem('camhost-token') || '';
})();
const pageSize = 200;

const grid = document.getElementById('grid');
const more = document.getElementById('more');
const message = document.getElementById('message');
const countText = document.getElementById('count');
const verdictText = document.getElementById('verdict');
const importButton = document.getElementById('import');
const deleteButton = document.getElementById('delete');
const progressBox = document.getElementById('progress-box');
const progressBar = document.getElementById('progress');
const progressText = document.getElementById('progress-text');
const viewer = document.getElementById('viewer');
const viewerImage = document.getElementById('viewer-image');
const viewerName = document.getElementById('viewer-name');
const viewerStatus = document.getElementById('viewer-status');

// The list as far as it has been read: pictures[i] is {id, name, imported} at position i;
// imported is null until camhost has checked it against the card.
let pictures = [];
let total = 0;
let listVersion = 0;  // which reading of the camera's list the grid shows
let reloading = false;  // a reading of the grid is under way
let newestList = 0;  // the newest reading of the list the event stream told of
let loading = null;
const selected = new Set();
let lastClicked = -1;  // the index a shift-click selects from
let viewing = -1;
let viewerUrl = null;
let importRunning = false;
let lastJob = 0;
let importReasons = new Map();  // by identifier: {name, reason} of the last import

function say(text, kind = 'error') {
  message.textContent = text;
  message.className = kind;
  message.hidden = false;
}

function quiet() {
  message.hidden = true;
}

// A tile whose thumbnail did not come shows so, and camhost's explanation shows above the grid.
function thumbnailFailed(image, explanation) {
  const failed = document.createElement('div');
  failed.className = 'failed';
  failed.textContent = 'no thumbnail';
  image.replaceWith(failed);
  if (explanation) say(explanation);
}

function plural(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

// Any answer that is not a success becomes an Error carrying camhost's own explanation.
async function call(path, options = {}) {
  let response;
  try {
    // Everything camhost answers needs the token, and nothing but this header carries it.
    const headers = {...options.headers, 'X-Camhost-Token': token};
    response = await fetch(path, {...options, headers});
  } catch (error) {
    throw new Error('camhost cannot be reached: is it still running?');
  }
  if (!response.ok) {
    let text = `camhost answered ${response.status}`;
    try {
      const body = await response.json();
      if (body.error) text = body.error;
    } catch (ignored) {}
    throw new Error(text);
  }
  return response;
}

async function change(path, body) {
  const response = await call(path, {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(body || {}),
  });
  return response.json();
}

function updateTools() {
  const n = selected.size;
  countText.textContent =
      `${plural(total, 'picture', 'pictures')}` + (n > 0 ? `, ${n} selected` : '');
  importButton.disabled = n === 0 || importRunning;
  deleteButton.disabled = n === 0 || importRunning;
}

// A thumbnail is asked for when its tile comes near the window, and let go of when the tile
// leaves it before the thumbnail came: scrolling through thousands asks the camera only for the
// ones the user stops at.
const thumbLoads = new Map();  // image: the AbortController of its thumbnail on the way
const thumbWatcher = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const image = entry.target.querySelector('img');
    if (!image) continue;
    if (entry.isIntersecting) {
      if (!image.getAttribute('src') && !thumbLoads.has(image)) loadThumbnail(image);
    } else if (thumbLoads.has(image)) {
      thumbLoads.get(image).abort();
    }
  }
}, {rootMargin: '300px'});

// Fetched with the token, then shown from the bytes: an image element cannot send a header.
async function loadThumbnail(image) {
  const controller = new AbortController();
  thumbLoads.set(image, controller);
  try {
    // Behind the list's pages, as the browser puts images.
    const response = await call(image.dataset.src, {signal: controller.signal, priority: 'low'});
    const blob = await response.blob();
    const url = URL.createObjectURL(blob);
    const letGo = () => URL.revokeObjectURL(url);
    image.addEventListener('load', letGo, {once: true});
    image.addEventListener('error', letGo, {once: true});
    image.src = url;
  } catch (error) {
    if (!controller.signal.aborted) thumbnailFailed(image, error.message);
  } finally {
    thumbLoads.delete(image);
  }
}

function tileFor(index) {
  const picture = pictures[index];
  const tile = document.createElement('figure');
  tile.className = 'tile';
  tile.dataset.index = index;
  tile.dataset.id = picture.id;
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.title = 'Select (shift-click selects a range)';
  const thumb = document.createElement('div');
  thumb.className = 'thumb';
  const image = document.createElement('img');
  image.decoding = 'async';
  image.alt = picture.name;
  // The list's version in the address: after a refresh, an identifier may name another picture,
  // whose thumbnail the browser must not take from its cache.
  image.dataset.src = `/api/thumbnail/${encodeURIComponent(picture.id)}?v=${listVersion}`;
  // Bytes the browser cannot show.
  image.addEventListener('error', () => {
    if (image.getAttribute('src')) thumbnailFailed(image, '');
  });
  thumb.append(image);
  const caption = document.createElement('figcaption');
  caption.textContent = picture.name;
  caption.title = picture.name;
  tile.append(box, thumb, caption);
  showState(tile, picture);
  thumbWatcher.observe(tile);
  return tile;
}

function showState(tile, picture) {
  const on = selected.has(picture.id);
  tile.classList.toggle('selected', on);
  tile.querySelector('input').checked = on;
  // Why the last import did not save it, or saved it under another name; by name too, since after
  // a refresh an identifier may name another picture.
  const why = importReasons.get(picture.id);
  const text = why && why.name === picture.name ? why.reason : '';
  let reason = tile.querySelector('.reason');
  if (text && !reason) {
    reason = document.createElement('div');
    reason.className = 'reason';
    tile.append(reason);
  } else if (!text && reason) {
    reason.remove();
  }
  if (reason && text) {
    reason.textContent = text;
    reason.title = text;
  }
  let mark = tile.querySelector('.mark');
  if (picture.imported && !mark) {
    mark = document.createElement('span');
    mark.className = 'mark';
    mark.textContent = 'imported';
    mark.title = 'Already in the import folder';
    tile.append(mark);
  } else if (!picture.imported && mark) {
    mark.remove();
  }
}

function refreshTiles() {
  for (const tile of grid.children) showState(tile, pictures[Number(tile.dataset.index)]);
  updateTools();
}

function append(list, offset) {
  const fragment = document.createDocumentFragment();
  list.forEach((picture, i) => {
    pictures[offset + i] = picture;
    fragment.append(tileFor(offset + i));
  });
  grid.append(fragment);
}

function applyHeader(body) {
  total = body.total;
  listVersion = body.version;
  if (body.checking > 0) marksSoon();
  document.getElementById('camera').textContent = body.camera;
  document.getElementById('folder').textContent = body.folder;
}

// Reads the next page of the list, once at a time.
function loadMore() {
  if (loading) return loading;
  if (pictures.length >= total && pictures.length > 0) return Promise.resolve();
  loading = (async () => {
    try {
      const offset = pictures.length;
      const response = await call(`/api/pictures?offset=${offset}&limit=${pageSize}`);
      const body = await response.json();
      applyHeader(body);
      append(body.pictures, offset);
      updateTools();
    } finally {
      loading = null;
    }
  })();
  return loading;
}

async function loadAll() {
  while (pictures.length < total) await loadMore();
}

// The grid again from the start, after a change on the camera.
async function reload() {
  const response = await call(`/api/pictures?offset=0&limit=${pageSize}`);
  const body = await response.json();
  pictures = [];
  thumbWatcher.disconnect();
  grid.replaceChildren();
  applyHeader(body);
  append(body.pictures, 0);
  const present = new Set(pictures.map((picture) => picture.id));
  for (const id of [...selected]) {
    if (!present.has(id)) selected.delete(id);
  }
  lastClicked = -1;
  updateTools();
  fillScreen();
  checkVerdict();
  if (body.problem) {
    say(body.problem);
  } else if (total === 0) {
    say('The camera lists no pictures.', 'info');
  }
}

// Whether the card can be formatted, as camhost verify says: asked again whenever the card or the
// copies may have changed (a reading of the list, an import, a delete).
let verdictAsked = 0;
async function checkVerdict() {
  const asked = ++verdictAsked;
  try {
    const body = await (await call('/api/verify')).json();
    if (asked !== verdictAsked) return;
    verdictText.textContent = body.summary;
    verdictText.className = `verdict ${body.can_format ? 'safe' : 'unsafe'}`;
  } catch (error) {
    if (asked === verdictAsked) {
      verdictText.textContent = `whether the card can be formatted is unknown: ${error.message}`;
      verdictText.className = 'verdict unsafe';
    }
  }
}

// Marks read again soon while camhost is still checking some against the card.
let marksTimer = null;
function marksSoon() {
  if (marksTimer) return;
  marksTimer = setTimeout(() => {
    marksTimer = null;
    reloadMarks().then((checking) => { if (checking) marksSoon(); }).catch(() => {});
  }, 300);
}

// Marks of what is imported, for the part of the list already shown; whether some are still
// being checked.
async function reloadMarks() {
  let checking = false;
  for (let offset = 0; offset < pictures.length; offset += 1000) {
    const response = await call(`/api/pictures?offset=${offset}&limit=1000`);
    const body = await response.json();
    if (body.version !== listVersion) {
      // The camera's list was read again meanwhile: the grid starts over.
      await reload();
      return true;
    }
    body.pictures.forEach((picture, i) => {
      const known = pictures[offset + i];
      if (known && known.id === picture.id) known.imported = picture.imported;
      if (picture.imported === null) checking = true;
    });
  }
  refreshTiles();
  return checking;
}

// Every shown picture's mark, once camhost has checked them all.
async function checkedMarks() {
  while (await reloadMarks()) await new Promise((resolve) => setTimeout(resolve, 200));
}

// Whole pages while the end of the grid is in view, so a tall window is filled at once.
const moreWatcher = new IntersectionObserver((entries) => {
  if (entries.some((entry) => entry.isIntersecting)) fillScreen();
}, {rootMargin: '600px'});
moreWatcher.observe(more);
// The watcher sees changes between frames only: a page that arrives while the user keeps the end
// in view changes nothing it sees, so scrolling asks too.
window.addEventListener('scroll', () => {
  if (!loading && pictures.length < total) fillScreen();
}, {passive: true});

async function fillScreen() {
  try {
    while (pictures.length < total &&
           more.getBoundingClientRect().top < window.innerHeight + 600) {
      await loadMore();
    }
  } catch (error) {
    say(error.message);
  }
}

grid.addEventListener('click', (event) => {
  const tile = event.target.closest('.tile');
  if (!tile) return;
  const index = Number(tile.dataset.index);
  const onBox = event.target.tagName === 'INPUT';
  if (!onBox && !event.shiftKey && !event.ctrlKey && !event.metaKey) {
    if (event.target.closest('.thumb')) open(index);
    return;
  }
  if (!onBox) event.preventDefault();
  const picture = pictures[index];
  if (event.shiftKey && lastClicked >= 0) {
    // Every picture between the last one clicked and this one takes that one's new state.
    const on = onBox ? tile.querySelector('input').checked : !selected.has(picture.id);
    const [from, to] = [Math.min(lastClicked, index), Math.max(lastClicked, index)];
    for (let i = from; i <= to; ++i) {
      if (on) selected.add(pictures[i].id); else selected.delete(pictures[i].id);
    }
  } else if (selected.has(picture.id)) {
    selected.delete(picture.id);
  } else {
    selected.add(picture.id);
  }
  lastClicked = index;
  refreshTiles();
});

document.getElementById('select-all').addEventListener('click', async () => {
  try {
    await loadAll();
    for (const picture of pictures) selected.add(picture.id);
    refreshTiles();
  } catch (error) {
    say(error.message);
  }
});

document.getElementById('select-new').addEventListener('click', async () => {
  try {
    await loadAll();
    await checkedMarks();
    selected.clear();
    for (const picture of pictures) {
      if (!picture.imported) selected.add(picture.id);
    }
    refreshTiles();
  } catch (error) {
    say(error.message);
  }
});

document.getElementById('select-none').addEventListener('click', () => {
  selected.clear();
  refreshTiles();
});

document.getElementById('refresh').addEventListener('click', async () => {
  try {
    const before = total;
    let failure = null;
    await change('/api/refresh').catch((error) => { failure = error; });
    quiet();
    // Also after a failure: the grid shows what the camera lists now, not what it listed before.
    await reload();
    if (failure) {
      say(failure.message);
    } else if (total === 0 && before > 0) {
      say('The camera lists no pictures any more: was the card or the camera taken away?');
    }
  } catch (error) {
    say(error.message);
  }
});

importButton.addEventListener('click', async () => {
  // In the grid's order, whatever order they were picked in.
  const ids = pictures.map((picture) => picture.id).filter((id) => selected.has(id));
  try {
    quiet();
    importRunning = true;
    updateTools();
    const started = await change('/api/import', {ids});
    lastJob = started.job;
    showProgress({state: 'running', done: 0, total: started.total, saved: 0, alreadyThere: 0,
                  failed: [], current: ''});
  } catch (error) {
    importRunning = false;
    updateTools();
    say(error.message);
  }
});

document.getElementById('cancel').addEventListener('click', async () => {
  try {
    await change('/api/cancel');
    progressText.textContent += ' — cancelling…';
  } catch (error) {
    say(error.message);
  }
});

deleteButton.addEventListener('click', async () => {
  // The question says what would be lost, so every mark is checked first.
  try {
    await checkedMarks();
  } catch (error) {
    say(error.message);
    return;
  }
  const chosen = pictures.filter((picture) => selected.has(picture.id));
  const ids = chosen.map((picture) => picture.id);
  const unsaved = chosen.filter((picture) => !picture.imported).length;
  let loss = 'Each has a saved copy.';
  if (unsaved > 0 && ids.length === 1) {
    loss = 'It has no saved copy.';
  } else if (unsaved > 0) {
    loss = `${unsaved} of them ${unsaved === 1 ? 'has' : 'have'} no saved copy.`;
  }
  if (!confirm(`Delete ${plural(ids.length, 'picture', 'pictures')} from the camera? ${loss} ` +
               'This cannot be undone.')) {
    return;
  }
  try {
    const result = await change('/api/delete', {ids});
    await reload();
    if (result.failed.length > 0) {
      say(`Deleted ${result.deleted.length}; not deleted: ` +
          result.failed.map((f) => `${f.name} (${f.reason})`).join(', '));
    } else {
      say(`Deleted ${plural(result.deleted.length, 'picture', 'pictures')}.`, 'info');
    }
  } catch (error) {
    say(error.message);
  }
});

function showProgress(state) {
  progressBox.hidden = false;
  progressBar.max = Math.max(state.total, 1);
  progressBar.value = state.done;
  const parts = [`${state.done} of ${state.total}`];
  if (state.saved) parts.push(`${state.saved} saved`);
  if (state.alreadyThere) parts.push(`${state.alreadyThere} already there`);
  if (state.known) parts.push(`${state.known} imported before`);
  if (state.failed.length) parts.push(`${state.failed.length} failed`);
  progressText.textContent =
      parts.join(', ') + (state.current ? ` — ${state.current}` : '');
  document.getElementById('cancel').hidden = state.state !== 'running';
}

function finished(state) {
  importRunning = false;
  importReasons = new Map((state.reasons || []).map((picture) => [picture.id, picture]));
  refreshTiles();
  updateTools();
  const summary = `Imported ${plural(state.saved, 'picture', 'pictures')} into ${state.folder}` +
      (state.alreadyThere ? `; ${state.alreadyThere} already there` : '') +
      (state.known ? `; ${state.known} imported before` : '') + '.' +
      (state.warnings.length ? ` ${state.warnings.join(' ')}` : '');
  if (state.state === 'failed' || state.failed.length > 0) {
    const reasons = state.failed.map((f) => `${f.picture}: ${f.reason}`);
    if (state.error) reasons.unshift(state.error);
    say(`${summary} Failed: ${reasons.join('; ')}`);
  } else if (state.state === 'cancelled') {
    say(`Cancelled. ${summary}`, 'info');
  } else {
    say(summary, 'info');
  }
  reloadMarks().catch((error) => say(error.message));
  checkVerdict();
}

// The grid read again while camhost has a newer list than it shows, one reading at a time; a
// reading that failed waits for the next news.
function catchUpList() {
  if (reloading || newestList <= listVersion) return;
  reloading = true;
  const from = listVersion;
  reload().then(() => {
    reloading = false;
    if (listVersion > from) catchUpList();
  }, (error) => {
    reloading = false;
    say(error.message);
  });
}

// Import progress as camhost reports it, read as a stream (an EventSource cannot send the token)
// and read again when it drops.
function progressEvent(state) {
  // camhost read the camera's list again on its own (a picture just taken, a card taken out): the
  // grid shows the new reading.
  if (state.listVersion > newestList) newestList = state.listVersion;
  catchUpList();
  if (state.state === 'idle') return;
  showProgress(state);
  if (state.state === 'running') {
    importRunning = true;
    updateTools();
  } else if (state.job === lastJob || importRunning) {
    lastJob = 0;
    finished(state);
  }
}

async function listenForProgress() {
  for (;;) {
    try {
      const response = await call('/api/events');
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = '';
      for (;;) {
        const {value, done} = await reader.read();
        if (done) break;
        buffer += value;
        for (let end; (end = buffer.indexOf('\n\n')) >= 0;) {
          const message = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          if (message.startsWith('data: ')) progressEvent(JSON.parse(message.slice(6)));
        }
      }
    } catch (error) {
      say(error.message);
    }
    await new Promise((resolve) => setTimeout(resolve, 3000));
  }
}

async function show(index) {
  viewing = index;
  const picture = pictures[index];
  viewerName.textContent = `${picture.name} (${index + 1} of ${total})`;
  viewerStatus.textContent = 'loading…';
  viewerImage.hidden = true;
  document.getElementById('previous').disabled = index === 0;
  document.getElementById('next').disabled = index + 1 >= total;
  try {
    // Versioned as thumbnails are: the browser keeps pictures a while too.
    const response = await call(`/api/image/${encodeURIComponent(picture.id)}?v=${listVersion}`);
    const blob = await response.blob();
    if (viewing !== index) return;
    if (viewerUrl) URL.revokeObjectURL(viewerUrl);
    viewerUrl = URL.createObjectURL(blob);
    viewerImage.src = viewerUrl;
    viewerImage.alt = picture.name;
    await viewerImage.decode().catch(() => {});
    if (viewing !== index) return;
    viewerImage.hidden = false;
    viewerStatus.textContent = '';
  } catch (error) {
    if (viewing !== index) return;
    viewerStatus.textContent = error.message;
    say(error.message);
  }
}

function open(index) {
  viewer.hidden = false;
  show(index);
}

function close() {
  viewer.hidden = true;
  viewing = -1;
  viewerImage.removeAttribute('src');
  if (viewerUrl) URL.revokeObjectURL(viewerUrl);
  viewerUrl = null;
}

async function step(by) {
  const index = viewing + by;
  if (index < 0 || index >= total) return;
  try {
    while (index >= pictures.length) await loadMore();
  } catch (error) {
    say(error.message);
    return;
  }
  show(index);
}

document.getElementById('previous').addEventListener('click', () => step(-1));
document.getElementById('next').addEventListener('click', () => step(1));
document.getElementById('close').addEventListener('click', close);
document.addEventListener('keydown', (event) => {
  if (viewer.hidden) return;
  if (event.key === 'Escape') close();
  if (event.key === 'ArrowLeft') step(-1);
  if (event.key === 'ArrowRight') step(1);
});

if (token) {
  reloading = true;
  reload().then(() => {
    reloading = false;
    catchUpList();
  }, (error) => {
    reloading = false;
    say(error.message);
  });
  listenForProgress();
} else {
  say('open the address camhost printed when it started: it carries the gallery\'s token');
}
