// Zorbel's page. The plug-in pushes its whole state into window.Zorbel.applyState every 60 ms,
// takes the commands queued in window.ZB_cmdQueue, and asks where the effect's editor should sit
// (getSlotRect) and how large the window should be (getContentSize). Texts from the state (effect
// names, folder paths) are shown with textContent only.
(function () {
  'use strict';

  var byId = function (id) { return document.getElementById(id); };
  var app = byId('app');
  var slot = byId('slot');
  var minimumWidth = 720;
  var pagePadding = 48;

  // ---- Commands ------------------------------------------------------------------------------
  function send(command) {
    if (!Array.isArray(window.ZB_cmdQueue))
      window.ZB_cmdQueue = [];

    // A dragged crossover sends many band settings between two ticks: only the last one counts.
    // States pushed before the plug-in has applied them still show the old bands: until one
    // shows the new ones (or about a second has passed), band changes build on what was sent.
    if (command.type === 'bands') {
      window.ZB_cmdQueue = window.ZB_cmdQueue.filter(function (c) { return c.type !== 'bands'; });
      sentBands = { lo: command.lo, hi: command.hi, mask: command.mask, slope: command.slope, until: statesSeen + 16 };
    }

    window.ZB_cmdQueue.push(command);
  }

  // ---- Formatting ----------------------------------------------------------------------------
  function decibels(value, unit) {
    if (typeof value !== 'number' || !isFinite(value) || value <= -99.5)
      return '—';
    return (value > 0.05 ? '+' : '') + value.toFixed(1) + ' ' + unit;
  }

  function hertz(value) {
    return value >= 1000 ? (value / 1000).toFixed(value >= 10000 ? 1 : 2) + ' kHz' : Math.round(value) + ' Hz';
  }

  // Crossover sliders run from 20 Hz to 20 kHz on a log scale.
  function sliderToHz(position) { return 20 * Math.pow(1000, position / 1000); }
  function hzToSlider(hz) { return Math.round(1000 * Math.log(Math.max(20, Math.min(20000, hz)) / 20) / Math.log(1000)); }

  function setText(id, text) {
    var element = byId(id);
    if (element.textContent !== text)
      element.textContent = text;
  }

  // ---- State ---------------------------------------------------------------------------------
  var state = null;
  var lastJson = '';
  var statesSeen = 0;
  var sentBands = null;
  var dragging = { loFreq: false, hiFreq: false };

  var statusByPhase = {
    idle: 'Press Roll to pick an effect.',
    rolling: 'Rolling the dice…',
    ready: ''
  };

  function renderReadout(s) {
    app.className = 'phase-' + s.phase;

    var name = s.name || (s.phase === 'rolling' ? 'Rolling…' : 'Ready for a zorbel');
    setText('name', name);
    setText('maker', s.phase === 'ready' ? s.maker : '');
    setText('tag', s.phase === 'ready' && s.tag !== s.maker ? s.tag : '');

    var preset = byId('preset');
    preset.hidden = s.phase !== 'ready';
    setText('preset', s.preset);

    setText('status', s.phase === 'error' ? (s.message || 'Something went wrong.') : (statusByPhase[s.phase] || ''));
  }

  function renderSlot(s) {
    var hasEditor = s.hasEditor === true && s.slotW > 0 && s.slotH > 0;
    slot.classList.toggle('empty', !hasEditor);
    slot.style.width = hasEditor ? s.slotW + 'px' : '';
    slot.style.height = hasEditor ? s.slotH + 'px' : '';

    var note = s.phase === 'rolling' ? 'Rolling the dice…'
             : s.phase === 'error' ? 'No effect this time. Roll again.'
             : s.phase === 'ready' ? 'Opening the effect…'
             : 'The effect\'s own window appears here.';
    setText('slotNote', note);
  }

  function renderMatch(m) {
    byId('matchOn').checked = m.on === true;
    setText('matchState', m.state);
    setText('matchTrim', (m.trim > 0.05 ? '+' : '') + Number(m.trim || 0).toFixed(1) + ' dB');
    setText('matchIn', decibels(m.in, 'dB'));
    setText('matchOut', decibels(m.out, 'dB'));
    byId('matchSettling').hidden = m.settling !== true;
  }

  function renderBands(b) {
    var buttons = byId('bandMask').querySelectorAll('button');
    for (var i = 0; i < buttons.length; ++i)
      buttons[i].classList.toggle('on', (b.mask & Number(buttons[i].dataset.bit)) !== 0);

    if (!dragging.loFreq) byId('loFreq').value = hzToSlider(b.lo);
    if (!dragging.hiFreq) byId('hiFreq').value = hzToSlider(b.hi);
    setText('loValue', hertz(dragging.loFreq ? sliderToHz(byId('loFreq').value) : b.lo));
    setText('hiValue', hertz(dragging.hiFreq ? sliderToHz(byId('hiFreq').value) : b.hi));

    var slopes = byId('slope').querySelectorAll('button');
    for (var j = 0; j < slopes.length; ++j)
      slopes[j].classList.toggle('on', Number(slopes[j].dataset.slope) === b.slope);

    var solos = byId('solo').querySelectorAll('button');
    for (var k = 0; k < solos.length; ++k)
      solos[k].classList.toggle('on', Number(solos[k].dataset.band) === b.solo);
  }

  function folderItem(path, missing, extra) {
    var item = document.createElement('li');
    var text = document.createElement('span');
    text.className = 'path';
    text.textContent = path;
    text.title = path;
    item.appendChild(text);

    if (missing) {
      var badge = document.createElement('span');
      badge.className = 'missing';
      badge.textContent = 'not found';
      item.appendChild(badge);
    }

    if (extra) {
      var remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'small remove';
      remove.textContent = 'Remove';
      remove.addEventListener('click', function () { send({ type: 'removeScanFolder', path: path }); });
      item.appendChild(remove);
    }

    return item;
  }

  function fillList(list, paths, missing, extra, dimmed) {
    while (list.firstChild)
      list.removeChild(list.firstChild);

    paths.forEach(function (path) {
      var item = folderItem(path, missing.indexOf(path) >= 0, extra);
      if (dimmed)
        item.querySelector('.path').classList.add('off');
      list.appendChild(item);
    });
  }

  function renderFolders(f) {
    var count = f.bundles < 0 ? 'counting…' : f.bundles === 1 ? '1 bundle' : f.bundles + ' bundles';
    setText('bundleCount', count);
    byId('useStandard').checked = f.useStandard === true;

    var missing = Array.isArray(f.missing) ? f.missing : [];
    var extra = Array.isArray(f.extra) ? f.extra : [];
    fillList(byId('standardList'), Array.isArray(f.standard) ? f.standard : [], missing, false, f.useStandard !== true);
    fillList(byId('extraList'), extra, missing, true, false);
    byId('extraNone').hidden = extra.length > 0;
  }

  function sameBands(a, b) {
    return !!b && Math.abs(a.lo - b.lo) < 0.5 && Math.abs(a.hi - b.hi) < 0.5 && a.mask === b.mask && a.slope === b.slope;
  }

  function applyState(s) {
    if (!s || typeof s !== 'object')
      return;

    // The same state arrives every 60 ms; the page is redrawn only when something changed.
    ++statesSeen;
    if (sentBands && (statesSeen >= sentBands.until || sameBands(sentBands, s.bands)))
      sentBands = null;

    var json = JSON.stringify(s);
    var changed = json !== lastJson;
    lastJson = json;
    state = s;

    byId('hint').hidden = window.ZB_hostTransport !== true;

    if (!changed && !dragging.loFreq && !dragging.hiFreq)
      return;

    renderReadout(s);
    renderSlot(s);
    if (s.match) renderMatch(s.match);
    if (s.bands) renderBands(s.bands);
    if (s.scan && changed) renderFolders(s.scan);
  }

  // ---- Controls ------------------------------------------------------------------------------
  function bandsWith(change) {
    var b = sentBands || (state && state.bands) || { lo: 200, hi: 2000, mask: 7, slope: 24 };
    var command = { type: 'bands', lo: b.lo, hi: b.hi, mask: b.mask, slope: b.slope };
    Object.keys(change).forEach(function (key) { command[key] = change[key]; });
    return command;
  }

  byId('roll').addEventListener('click', function () { send({ type: 'roll' }); });
  byId('matchOn').addEventListener('change', function (e) { send({ type: 'match', on: e.target.checked }); });
  byId('recalibrate').addEventListener('click', function () { send({ type: 'recalibrate' }); });

  byId('bandMask').addEventListener('click', function (e) {
    var bit = Number(e.target.dataset.bit || 0);
    if (bit)
      send(bandsWith({ mask: bandsWith({}).mask ^ bit }));
  });

  byId('slope').addEventListener('click', function (e) {
    var slope = Number(e.target.dataset.slope || 0);
    if (slope)
      send(bandsWith({ slope: slope }));
  });

  byId('solo').addEventListener('click', function (e) {
    if (e.target.dataset.band !== undefined)
      send({ type: 'solo', band: Number(e.target.dataset.band) });
  });

  ['loFreq', 'hiFreq'].forEach(function (id) {
    var slider = byId(id);
    var key = id === 'loFreq' ? 'lo' : 'hi';
    slider.addEventListener('pointerdown', function () { dragging[id] = true; });
    slider.addEventListener('input', function () {
      var change = {};
      change[key] = Math.round(sliderToHz(slider.value));
      send(bandsWith(change));
      setText(key + 'Value', hertz(change[key]));
    });
    slider.addEventListener('change', function () { dragging[id] = false; });
    slider.addEventListener('pointerup', function () { dragging[id] = false; });
  });

  byId('foldersToggle').addEventListener('click', function () {
    var body = byId('foldersBody');
    body.hidden = !body.hidden;
    byId('foldersToggle').setAttribute('aria-expanded', String(!body.hidden));
  });
  byId('useStandard').addEventListener('change', function (e) { send({ type: 'useStandardFolders', on: e.target.checked }); });
  byId('addFolder').addEventListener('click', function () { send({ type: 'addScanFolder' }); });
  byId('rescan').addEventListener('click', function () { send({ type: 'rescan' }); });

  // The web view has the keyboard: a space bar meant for the host's transport is sent on to it.
  document.addEventListener('keydown', function (e) {
    if (e.code !== 'Space' && e.key !== ' ')
      return;

    var tag = e.target && e.target.tagName;
    if (tag === 'INPUT' && e.target.type === 'text' || tag === 'TEXTAREA')
      return;

    e.preventDefault();
    if (!e.repeat)
      send({ type: 'hostSpace' });
  });

  // Nothing can be dropped here: a file or link dropped on the window would otherwise open in
  // the web view in place of this page.
  ['dragenter', 'dragover'].forEach(function (type) {
    window.addEventListener(type, function (e) {
      e.preventDefault();
      if (e.dataTransfer)
        e.dataTransfer.dropEffect = 'none';
    }, true);
  });
  window.addEventListener('drop', function (e) { e.preventDefault(); }, true);

  // ---- Geometry ------------------------------------------------------------------------------
  function getSlotRect() {
    var r = slot.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
  }

  function getContentSize() {
    var slotWidth = slot.getBoundingClientRect().width;
    var width = Math.max(minimumWidth, Math.ceil(slotWidth) + pagePadding);
    app.style.width = width + 'px';
    return { width: width, height: Math.ceil(app.getBoundingClientRect().height) };
  }

  window.Zorbel = { applyState: applyState, getSlotRect: getSlotRect, getContentSize: getContentSize };
})();
