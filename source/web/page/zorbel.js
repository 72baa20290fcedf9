// Zorbel's page. The plug-in pushes its whole state into window.Zorbel.applyState every 60 ms,
// takes the commands queued in window.ZB_cmdQueue, and asks where the effect's editor should sit
// (getSlotRect) and how large the window should be (getContentSize). Texts from the state (effect
// names, folder paths) are shown with textContent only.
//
// The effect's own editor is a window of its own lying over the slot; it moves only when the
// plug-in reads a new slot, a tick later. So the slot never moves by itself: the page as a whole
// never scrolls (only the part holding the controls does), and when the page asks the window for
// a new size it lays itself out for that size at once, not once more when the window has taken it.
(function () {
  'use strict';

  var byId = function (id) { return document.getElementById(id); };
  var app = byId('app');
  var slot = byId('slot');
  var lowerContent = byId('lowerContent');

  // ---- Rules: plain functions of plain values ------------------------------------------------
  var rules = (function () {
    // VST3 sub-categories ("Fx|Distortion|Mono") in words ("Distortion, mono").
    var kindWords = {
      analyzer: 'analyser', delay: 'delay', distortion: 'distortion', dynamics: 'dynamics', eq: 'EQ',
      filter: 'filter', generator: 'generator', mastering: 'mastering', modulation: 'modulation',
      'pitch shift': 'pitch shift', restoration: 'restoration', reverb: 'reverb', spatial: 'spatial',
      surround: 'surround', tools: 'tools', network: 'network', 'up-downmix': 'up/down mix',
      instrument: 'instrument', synth: 'synth', sampler: 'sampler', drum: 'drums', piano: 'piano', external: 'external'
    };
    var channelWords = { mono: 'mono', stereo: 'stereo', ambisonics: 'ambisonics' };
    var unsaid = { fx: true, onlyrt: true, onlyofflineprocess: true, noofflineprocess: true };

    function listed(words) {
      return words.length < 2 ? words.join('') : words.slice(0, -1).join(', ') + ' and ' + words[words.length - 1];
    }

    function categoryWords(category) {
      var tokens = String(category || '').split('|').map(function (t) { return t.trim(); }).filter(Boolean);
      var kinds = [], channels = [], effect = false;

      tokens.forEach(function (token) {
        var key = token.toLowerCase();
        var word = channelWords[key] || kindWords[key] || (unsaid[key] ? '' : token);
        var into = channelWords[key] ? channels : kinds;
        effect = effect || key === 'fx';
        if (word && into.indexOf(word) < 0)
          into.push(word);
      });

      // "Instrument|Synth" says synth; "Instrument" alone says instrument.
      if (kinds.length > 1 && kinds.indexOf('instrument') >= 0)
        kinds.splice(kinds.indexOf('instrument'), 1);

      var text = listed(kinds) || (effect || channels.length > 0 ? 'effect' : '');
      if (channels.length > 0)
        text += ', ' + listed(channels);
      return text.charAt(0).toUpperCase() + text.slice(1);
    }

    // What the level-match readout says, and why it is not matching when it is on but not at work.
    function matchWords(match, solo) {
      var m = match || {};
      if (m.on !== true)
        return { state: 'Off', note: '' };
      if (solo > 0)
        return { state: 'Paused', note: 'A band is soloed.' };
      if (m.settling === true && m.state !== 'off')
        return { state: m.state === 'held' ? 'Holding' : 'Measuring', note: 'Settling…', settling: true };

      switch (m.state) {
        case 'waiting':   return { state: 'Waiting', note: 'Waiting for sound.' };
        case 'measuring': return { state: 'Measuring', note: '' };
        case 'held':      return { state: 'Holding', note: '' };
        default:          return { state: 'No audio', note: 'Starts with audio.' };
      }
    }

    // A band switched off or on; the last band that goes through the effect stays on.
    function maskAfterToggle(mask, bit) {
      var next = (mask ^ bit) & 7;
      return next === 0 ? mask : next;
    }

    // Crossover sliders run from 0 to 1000 (20 Hz to 20 kHz on a log scale) and keep a third of an
    // octave between them: the low one never passes the high one.
    var crossoverGap = 34;

    function crossoverPosition(which, position, otherPosition) {
      var p = Math.max(0, Math.min(1000, Number(position) || 0));
      return which === 'lo' ? Math.max(0, Math.min(p, otherPosition - crossoverGap))
                            : Math.min(1000, Math.max(p, otherPosition + crossoverGap));
    }

    // Layout. The window is never smaller than `smallest` (the plug-in's own limit). Stacked, the
    // page needs `chrome` around the slot; beside, the slot and a column of `column` pixels.
    var smallest = { width: 520, height: 460 };
    var stackedMinWidth = 720;
    var beside = { column: 340, padding: 16 };

    function stackedSize(editor, chrome) {
      return { width: Math.max(stackedMinWidth, editor.width + chrome.left + chrome.right),
               height: chrome.above + editor.height + chrome.below };
    }

    function besideSize(editor) {
      return { width: beside.padding * 2 + editor.width + beside.column,
               height: Math.max(smallest.height, beside.padding * 2 + editor.height) };
    }

    function fits(size, box) {
      return size.width <= box.width && size.height <= box.height;
    }

    // Stacked while everything fits; beside when the editor is too tall for that and there is room
    // beside it; stacked otherwise (the header stays in view, the controls scroll under it).
    function arrangementFor(editor, box, chrome) {
      if (fits(stackedSize(editor, chrome), box))
        return 'stacked';
      return besideSize(editor).width <= box.width ? 'beside' : 'stacked';
    }

    function within(size, limits) {
      return { width: Math.max(smallest.width, Math.min(limits.width, size.width)),
               height: Math.max(smallest.height, Math.min(limits.height, size.height)) };
    }

    // The window size for an editor: the page's own size (stacked while that fits the screen,
    // else beside); or, once the user has sized the window, that size, grown only as far as the
    // editor needs in the arrangement that needs less. Null: keep the window as it is.
    function windowSizeFor(editor, current, limits, chrome, userSized) {
      var stacked = stackedSize(editor, chrome), side = besideSize(editor);

      if (!userSized)
        return within(fits(stacked, limits) ? stacked : side, limits);

      if (fits(stacked, current) || fits(side, current))
        return null;

      var options = [stacked, side].map(function (need) {
        var grown = within({ width: Math.max(current.width, need.width), height: Math.max(current.height, need.height) }, limits);
        return { size: grown, fits: fits(need, grown), area: grown.width * grown.height };
      });
      options.sort(function (a, b) { return (b.fits - a.fits) || (a.area - b.area); });
      return options[0].size;
    }

    return { categoryWords: categoryWords, matchWords: matchWords, maskAfterToggle: maskAfterToggle,
             crossoverPosition: crossoverPosition, arrangementFor: arrangementFor, windowSizeFor: windowSizeFor,
             stackedSize: stackedSize, besideSize: besideSize, smallest: smallest, stackedMinWidth: stackedMinWidth,
             beside: beside };
  })();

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
  var statesSeen = 0;
  var sentBands = null;
  var dragging = { loFreq: false, hiFreq: false };
  var drawn = {}; // each part of the page: the data it was last drawn from

  // True when a part's data differs from what it was last drawn from. Each part is drawn again
  // only then: a list rebuilt on every tick would swallow the clicks on its buttons.
  function changed(part, data) {
    var json = JSON.stringify(data);
    if (drawn[part] === json)
      return false;
    drawn[part] = json;
    return true;
  }

  var statusByPhase = {
    idle: 'Press Roll to pick an effect.',
    rolling: 'Rolling the dice…',
    ready: ''
  };

  // In a host, the status line tells (while it has nothing else to say) that the space bar is the host's.
  function renderReadout(s, hostTransport) {
    app.classList.remove('phase-idle', 'phase-rolling', 'phase-ready', 'phase-error');
    app.classList.add('phase-' + s.phase);

    var name = s.name || (s.phase === 'rolling' ? 'Rolling…' : 'Ready for a zorbel');
    setText('name', name);
    setText('maker', s.phase === 'ready' ? s.maker : '');
    setText('tag', s.phase === 'ready' && s.tag !== s.maker ? rules.categoryWords(s.tag) : '');

    var preset = byId('preset');
    preset.hidden = s.phase !== 'ready';
    setText('preset', s.preset);

    var status = s.phase === 'error' ? (s.message || 'Something went wrong.') : (statusByPhase[s.phase] || '');
    setText('status', status || (hostTransport ? 'Space plays and stops your host.' : ''));
  }

  function renderSlotNote(s, hasEditor) {
    slot.classList.toggle('empty', !hasEditor);
    var failed = s.phase === 'ready' && typeof s.editorFailure === 'string' && s.editorFailure !== '';
    slot.classList.toggle('failed', failed);
    var note = s.phase === 'rolling' ? 'Rolling the dice…'
             : s.phase === 'error' ? 'No effect this time. Roll again.'
             : failed ? s.editorFailure
             : s.phase === 'ready' ? 'Opening the effect…'
             : 'The effect\'s own window appears here.';
    setText('slotNote', note);
  }

  function renderMatch(m, solo) {
    byId('matchOn').checked = m.on === true;
    var words = rules.matchWords(m, solo);
    setText('matchState', words.state);
    setText('matchTrim', (m.trim > 0.05 ? '+' : '') + Number(m.trim || 0).toFixed(1) + ' dB');
    setText('matchIn', decibels(m.in, 'dB'));
    setText('matchOut', decibels(m.out, 'dB'));
    setText('matchNote', words.note);
    byId('matchNote').title = words.note;
    byId('matchNote').classList.toggle('settling', words.settling === true);
  }

  function renderBands(b) {
    var buttons = byId('bandMask').querySelectorAll('button');
    var lit = 0;
    for (var i = 0; i < buttons.length; ++i) {
      var on = (b.mask & Number(buttons[i].dataset.bit)) !== 0;
      lit += on ? 1 : 0;
      buttons[i].classList.toggle('on', on);
      buttons[i].setAttribute('aria-pressed', String(on));
    }
    for (var l = 0; l < buttons.length; ++l) {
      var last = lit === 1 && buttons[l].classList.contains('on');
      buttons[l].classList.toggle('last', last);
      buttons[l].title = last ? 'At least one band goes through the effect' : '';
    }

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

  function folderItem(folder, extra) {
    var item = document.createElement('li');
    var text = document.createElement('span');
    text.className = 'path' + (folder.dimmed ? ' off' : '');
    text.textContent = folder.path;
    text.title = folder.path;
    item.appendChild(text);

    if (folder.missing) {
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
      remove.addEventListener('click', function () { send({ type: 'removeScanFolder', path: folder.path }); });
      item.appendChild(remove);
    }

    return item;
  }

  function fillList(id, paths, missing, extra, dimmed) {
    var folders = paths.map(function (path) { return { path: String(path), missing: missing.indexOf(path) >= 0, dimmed: dimmed }; });
    if (!changed('list:' + id, folders))
      return;

    var list = byId(id);
    while (list.firstChild)
      list.removeChild(list.firstChild);
    folders.forEach(function (folder) { list.appendChild(folderItem(folder, extra)); });
  }

  function renderFolders(f) {
    var count = f.bundles < 0 ? 'counting…' : f.bundles === 1 ? '1 bundle' : f.bundles + ' bundles';
    setText('bundleCount', count);
    byId('useStandard').checked = f.useStandard === true;

    var missing = Array.isArray(f.missing) ? f.missing : [];
    var extra = Array.isArray(f.extra) ? f.extra : [];
    fillList('standardList', Array.isArray(f.standard) ? f.standard : [], missing, false, f.useStandard !== true);
    fillList('extraList', extra, missing, true, false);
    byId('extraNone').hidden = extra.length > 0;
  }

  function sameBands(a, b) {
    return !!b && Math.abs(a.lo - b.lo) < 0.5 && Math.abs(a.hi - b.hi) < 0.5 && a.mask === b.mask && a.slope === b.slope;
  }

  // ---- Window and layout ---------------------------------------------------------------------
  var placeholder = { width: 640, height: 300 };
  var editorSize = null;   // the shown editor's size, kept through a roll
  var sizedFor = null;     // the editor the window was last sized for
  var pending = null;      // { size, ticks }: a size asked of the window and not yet taken
  var settled = null;      // the window's size once it took (or did not take) what was asked
  var userSized = false;   // the user has given the window a size of their own
  var arrangement = '';

  // Around the slot when stacked, measured whenever the page is laid out that way (these hold until then).
  var chrome = { left: 24, right: 24, above: 128, below: 290 };

  function viewport() {
    return { width: window.innerWidth, height: window.innerHeight };
  }

  function near(a, b) {
    return !!a && !!b && Math.abs(a.width - b.width) <= 2 && Math.abs(a.height - b.height) <= 2;
  }

  // The largest the plug-in lets its window get on this screen.
  function screenLimits() {
    return { width: (window.screen.availWidth || 1920) - 20, height: (window.screen.availHeight || 1080) - 60 };
  }

  function slotSize() {
    return editorSize || placeholder;
  }

  function layOut() {
    var box = pending ? pending.size : viewport();
    var editor = slotSize();
    var next = rules.arrangementFor(editor, box, chrome);

    app.style.width = box.width + 'px';
    app.style.height = box.height + 'px';
    app.style.setProperty('--column', rules.beside.column + 'px');
    if (next !== arrangement) {
      app.classList.remove('layout-stacked', 'layout-beside');
      app.classList.add('layout-' + next);
      arrangement = next;
    }
    app.classList.toggle('narrow', box.width < rules.stackedMinWidth);
    slot.style.width = editor.width + 'px';
    slot.style.height = editor.height + 'px';
    measureChrome();
  }

  // What the stacked arrangement needs around the slot, while the page is laid out that way.
  function measureChrome() {
    if (arrangement !== 'stacked' || app.classList.contains('narrow'))
      return;

    var style = window.getComputedStyle(app);
    var stage = window.getComputedStyle(byId('stage'));
    var lower = window.getComputedStyle(byId('lower'));
    chrome = {
      left: parseFloat(style.paddingLeft) || 0,
      right: parseFloat(style.paddingRight) || 0,
      above: Math.round(slot.getBoundingClientRect().top),
      below: Math.ceil((parseFloat(stage.paddingBottom) || 0) + lowerContent.offsetHeight + (parseFloat(lower.paddingBottom) || 0))
    };
  }

  // Asks the window for the size an editor needs and lays the page out for that size. The first
  // time, the page always gives a size, even the one the window already has.
  function sizeWindowFor(editor, always) {
    var current = pending ? pending.size : viewport();
    var size = rules.windowSizeFor(editor, current, screenLimits(), chrome, userSized);

    // At another width lines can wrap otherwise: laid out at the size it would ask for, the page
    // measures itself again, until what it needs is what it asks for.
    for (var i = 0; i < 3 && size; ++i) {
      pending = { size: size, ticks: 0 };
      layOut();
      var again = rules.windowSizeFor(editor, current, screenLimits(), chrome, userSized);
      if (!again || near(again, size))
        break;
      size = again;
    }

    pending = size && (always || !near(size, viewport())) ? { size: size, ticks: 0 } : null;
    layOut();
  }

  // Notices when the window has taken the size asked of it, or the user has given it another.
  function followWindow() {
    var now = viewport();

    if (pending) {
      // The plug-in may not grant it all (a host, a smaller screen): after a while the page
      // takes the size the window has.
      if (near(now, pending.size) || ++pending.ticks > 25) {
        var asked = pending.size;
        pending = null;
        settled = now;
        if (!near(now, asked))
          layOut();
      }
      return;
    }

    if (settled && !near(now, settled)) {
      userSized = true;
      settled = now;
      layOut();
    }
  }

  window.addEventListener('resize', function () {
    if (pending)
      return;
    if (settled)
      followWindow();
    else
      layOut();
  });

  function applyState(s) {
    if (!s || typeof s !== 'object')
      return;

    ++statesSeen;
    if (sentBands && (statesSeen >= sentBands.until || sameBands(sentBands, s.bands)))
      sentBands = null;
    state = s;

    var firstState = settled === null && pending === null;
    followWindow();

    // The same state arrives every 60 ms: each part of the page is drawn again only when its
    // own data changed.
    var hostTransport = window.ZB_hostTransport === true;
    if (changed('readout', [s.phase, s.name, s.maker, s.tag, s.preset, s.message, hostTransport]))
      renderReadout(s, hostTransport);

    var hasEditor = s.hasEditor === true && s.slotW > 0 && s.slotH > 0;
    if (changed('slot', [s.phase, hasEditor, s.editorFailure]))
      renderSlotNote(s, hasEditor);

    var solo = s.bands ? s.bands.solo : 0;
    if (s.match && changed('match', [s.match, solo]))
      renderMatch(s.match, solo);
    if (s.bands && (changed('bands', s.bands) || dragging.loFreq || dragging.hiFreq))
      renderBands(s.bands);
    if (s.scan && changed('scan', s.scan))
      renderFolders(s.scan);

    // The window changes once per editor, when its size is known, and only when that differs
    // from the last one's; through a roll the slot keeps the last editor's size.
    if (hasEditor) {
      editorSize = { width: s.slotW, height: s.slotH };
      var key = s.slotW + 'x' + s.slotH;
      if (key !== sizedFor) {
        sizedFor = key;
        sizeWindowFor(editorSize, firstState);
      }
    } else if (firstState) {
      sizeWindowFor(slotSize(), true);
    }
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
    if (!bit)
      return;
    var mask = bandsWith({}).mask;
    var next = rules.maskAfterToggle(mask, bit);
    if (next !== mask)
      send(bandsWith({ mask: next }));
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
    var otherKey = key === 'lo' ? 'hi' : 'lo';
    slider.addEventListener('pointerdown', function () { dragging[id] = true; });
    slider.addEventListener('input', function () {
      var position = rules.crossoverPosition(key, slider.value, hzToSlider(bandsWith({})[otherKey]));
      if (Number(slider.value) !== position)
        slider.value = position;
      var change = {};
      change[key] = Math.round(sliderToHz(position));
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
    measureChrome();
    if (!body.hidden)
      body.scrollIntoView({ block: 'nearest' });
  });
  byId('useStandard').addEventListener('change', function (e) { send({ type: 'useStandardFolders', on: e.target.checked }); });
  byId('addFolder').addEventListener('click', function () { send({ type: 'addScanFolder' }); });
  byId('rescan').addEventListener('click', function () { send({ type: 'rescan' }); });

  // The web view has the keyboard: a space bar meant for the host's transport is sent on to it,
  // unless the keyboard has moved to one of the page's switches or buttons (Tab), which then
  // takes it as its own. A switch also flips with Enter.
  function keyboardControl(target) {
    if (!target || !target.matches || !target.matches(':focus-visible'))
      return false;
    return target.tagName === 'BUTTON' || (target.tagName === 'INPUT' && target.type === 'checkbox');
  }

  document.addEventListener('keydown', function (e) {
    var target = e.target;

    if (e.key === 'Enter' && target && target.tagName === 'INPUT' && target.type === 'checkbox') {
      e.preventDefault();
      if (!e.repeat)
        target.click();
      return;
    }

    if (e.code !== 'Space' && e.key !== ' ')
      return;

    var tag = target && target.tagName;
    if (tag === 'INPUT' && target.type === 'text' || tag === 'TEXTAREA' || keyboardControl(target))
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

  if (document.fonts && document.fonts.ready)
    document.fonts.ready.then(function () { layOut(); });

  // ---- Geometry ------------------------------------------------------------------------------
  function getSlotRect() {
    var r = slot.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
  }

  // A size only while the page has one to ask of the window: otherwise the window keeps the
  // size it has, the user's included.
  function getContentSize() {
    if (settled === null && pending === null)
      sizeWindowFor(slotSize(), true);
    return pending ? { width: pending.size.width, height: pending.size.height } : null;
  }

  layOut();
  // (The rules are there for the tests too.)
  window.Zorbel = { applyState: applyState, getSlotRect: getSlotRect, getContentSize: getContentSize, rules: rules };
})();
