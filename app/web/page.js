// The page: draws the window from template 103 (dialog units at the dialog font's 1.5 x 1.5
// pixels), passes clicks and choices to the window's logic, shows what it changes and its boxes,
// takes the firmware images the user chooses (nothing leaves the browser), and while the
// device's flash is being changed asks before the tab closes. The screen kept on and the unit's
// lock are the platform's scripts (platform/awake, platform/markers); the page only uses them.
var wqj5Page = (function () {
  const kUnitX = 1.5;  // MS UI Gothic 9: dialog base units of 6 x 12 pixels
  const kUnitY = 1.5;
  const kIds = {execute: 1, exit: 2, inList: 1000, outList: 1001, progress: 1002, status: 1003,
                rescan: 1004, versionCheck: 1007};
  const kKinds = {button: 0, combo: 1, progress: 2, edit: 3, picture: 4, text: 5, icon: 6};
  const kVisible = 1 << 0;
  const kDefaultButton = 1 << 2;
  const kMultiLine = 1 << 4;
  const kBoxIcons = ['error', 'information', 'exclamation'];
  const controls = new Map();
  let range = [0, 100];
  const boxes = [];
  let boxOpen = false;

  function template(about) {
    return JSON.parse(UTF8ToString(_wqj5_page_template(about ? 1 : 0)));
  }
  // "&Execute": the text shown, and the access key after the ampersand.
  function label(text) {
    const at = text.indexOf('&');
    if (at < 0 || at + 1 >= text.length) return {text: text, key: ''};
    return {text: text.slice(0, at) + text.slice(at + 1), key: text[at + 1].toLowerCase()};
  }
  function place(el, c) {
    el.style.position = 'absolute';
    el.style.left = c.x * kUnitX + 'px';
    el.style.top = c.y * kUnitY + 'px';
    el.style.width = c.width * kUnitX + 'px';
    if (c.kind !== kKinds.combo) el.style.height = c.height * kUnitY + 'px';
  }
  function control(c, pageWindow) {
    let el;
    switch (c.kind) {
      case kKinds.button: {
        el = document.createElement('button');
        const l = label(c.text);
        el.textContent = l.text;
        if (l.key) el.accessKey = l.key;
        if (c.style & kDefaultButton) el.classList.add('default');
        if (pageWindow) {
          const locked = c.id === kIds.execute || c.id === kIds.versionCheck;
          el.addEventListener('click', function () {
            if (locked) pressLocked(c.id);
            else _wqj5_page_click(c.id);
          });
        }
        break;
      }
      case kKinds.combo:
        el = document.createElement('select');
        el.addEventListener('change', function () { _wqj5_page_select(c.id, el.selectedIndex); });
        break;
      case kKinds.progress:
        el = document.createElement('progress');
        el.max = 100;
        el.value = 0;
        el.setAttribute('aria-label', 'Progress');
        break;
      case kKinds.edit:
        el = document.createElement(c.style & kMultiLine ? 'textarea' : 'input');
        el.readOnly = true;
        el.value = c.text;
        break;
      case kKinds.picture:
      case kKinds.icon:
        el = document.createElement('div');
        el.className = 'picture';
        el.setAttribute('aria-hidden', 'true');  // drawn only
        break;
      default:
        el = document.createElement('div');
        el.textContent = label(c.text).text;
    }
    // The status line is read out as it changes, without breaking into what is being read.
    if (pageWindow && c.id === kIds.status) {
      el.setAttribute('role', 'status');
      el.setAttribute('aria-live', 'polite');
    }
    el.dataset.id = c.id;
    place(el, c);
    // The port lists stay hidden, as in the window; a page has no Exit (its tab closes).
    if (!(c.style & kVisible) || (pageWindow && c.id === kIds.exit)) el.hidden = true;
    return el;
  }
  // A label fits its control whatever font the browser picks: its font is made smaller, half a
  // pixel at a time, until the text fits (not below 7 pixels). Needs the control laid out.
  function fitLabels(frame) {
    for (const el of frame.querySelectorAll('button, div:not(.picture)')) {
      if (el.hidden) continue;
      el.style.fontSize = '';
      let size = parseFloat(getComputedStyle(el).fontSize);
      while (size > 7 && (el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight)) {
        size -= 0.5;
        el.style.fontSize = size + 'px';
      }
    }
  }
  function drawDialog(t, pageWindow) {
    const frame = document.createElement('div');
    frame.className = 'dialog';
    frame.style.width = t.width * kUnitX + 'px';
    frame.style.height = t.height * kUnitY + 'px';
    for (const c of t.controls) {
      const el = control(c, pageWindow);
      frame.appendChild(el);
      if (pageWindow && c.id >= 0) controls.set(c.id, el);
    }
    return frame;
  }

  // Boxes: one at a time, modal to the page, in the order they came. However a box closes (its
  // OK, Esc, the browser), its close event shows the next.
  function nextBox() {
    if (boxOpen || boxes.length === 0) return;
    const b = boxes.shift();
    const dialog = document.getElementById('wqj5-box');
    dialog.querySelector('.title').textContent = b.title;
    dialog.querySelector('.icon').className = 'icon ' + (kBoxIcons[b.icon] || '');
    dialog.querySelector('.text').textContent = b.text;
    boxOpen = true;
    // Focus goes back where it was once the last box has closed.
    if (returnFocus === null) returnFocus = document.activeElement;
    dialog.showModal();
    dialog.querySelector('button').focus();
  }
  let returnFocus = null;
  function boxClosed() {
    boxOpen = false;
    nextBox();
    if (boxOpen || returnFocus === null) return;
    const to = returnFocus;
    returnFocus = null;
    // A control the operation turned off takes no focus: the window's default button does.
    if (to.isConnected && !to.disabled && typeof to.focus === 'function') to.focus();
    else if (controls.has(kIds.execute) && !controls.get(kIds.execute).disabled)
      controls.get(kIds.execute).focus();
  }

  // An operation's press: with the unit's lock asked for first (the platform's script), so
  // that no other tab or program writes the unit meanwhile.
  function pressLocked(id) {
    const name = UTF8ToString(_wqj5_page_unit_lock());
    if (name === '' || !wqj5UnitLocks.available()) {
      _wqj5_page_click(id);
      return;
    }
    wqj5UnitLocks.whilePressed(name, function () { _wqj5_page_click(id); });
  }

  // The firmware images the user chose: the files named 142.bin to 148.bin, into the program's
  // folder /firmware, where Execute reads and checks them. The latest choice wins: the folder is
  // emptied as soon as a choice holds an image, and a read that ends after a later choice is
  // dropped. A choice with no image at all changes nothing. Sizes are checked before anything is
  // read; a choice with a file of the wrong size, two files of one name or a file that cannot be
  // read leaves no set chosen.
  let choice = 0;  // the latest choice that holds an image
  let said = 0;    // the latest choice of any kind, whose note stands
  function showImages(text, note) {
    document.getElementById('wqj5-images').textContent = text;
    document.getElementById('wqj5-images-note').textContent = note;
  }
  function emptyFolder() {
    try {
      FS.mkdir('/firmware');
    } catch (e) {
    }
    for (const name of FS.readdir('/firmware')) {
      if (name !== '.' && name !== '..') FS.unlink('/firmware/' + name);
    }
  }
  function imageSize(name) {
    const m = /^(14[2-8])\.bin$/.exec(name);
    return m ? _wqj5_page_image_size(Number(m[1])) : 0;
  }
  const kNoImages = 'No firmware images chosen.';
  function takeImages(files, folders) {
    const mySaying = ++said;
    const all = Array.from(files);
    const chosen = all.filter(function (file) { return imageSize(file.name) > 0; });
    const others = all.length - chosen.length;
    const ignored = others === 0 ? '' :
        'Ignored ' + others +
            (others === 1 ? ' file that is not a firmware image' :
                            ' files that are not firmware images') + ' (142.bin to 148.bin).';
    if (chosen.length === 0) {
      const kept = ' The images chosen before are kept.';
      showImages(document.getElementById('wqj5-images').textContent,
                 folders > 0 ? 'A folder cannot be dropped here: choose it with "or their ' +
                                   'folder".' + kept :
                               (ignored || 'No files were chosen.') + kept);
      return;
    }
    const mine = ++choice;
    emptyFolder();
    const seen = new Set();
    for (const file of chosen) {
      if (seen.has(file.name)) {
        showImages(kNoImages, 'Two of the files are named ' + file.name + ' (a folder with ' +
                                  'subfolders?): choose the files of one set.');
        return;
      }
      seen.add(file.name);
      const size = imageSize(file.name);
      if (file.size !== size) {
        showImages(kNoImages, file.name + ' has ' + file.size + ' bytes, not the ' + size +
                                  ' of the maker\'s image: it was not read.');
        return;
      }
    }
    showImages('Reading the firmware images...', '');
    Promise.all(chosen.map(function (file) {
      return file.arrayBuffer().catch(function (e) {
        throw {file: file.name, why: (e && e.name) || 'unknown error'};
      });
    })).then(function (bytes) {
      if (mine !== choice) return;
      emptyFolder();
      chosen.forEach(function (file, i) {
        FS.writeFile('/firmware/' + file.name, new Uint8Array(bytes[i]));
      });
      const taken = chosen.map(function (file) { return file.name; }).sort();
      document.getElementById('wqj5-images').textContent = 'Firmware images: ' + taken.join(' ');
      if (mySaying === said) document.getElementById('wqj5-images-note').textContent = ignored;
    }, function (failed) {
      if (mine !== choice) return;
      emptyFolder();
      showImages(kNoImages, (failed.file || 'A file') + ' could not be read (' + failed.why +
                                '): choose the images again.');
    });
  }

  // A port the browser would not open: another program holds it.
  globalThis.wqj5PortRefused = function (name) {
    document.getElementById('wqj5-refused').textContent =
        'Another program holds the MIDI port "' + name + '": close it (a music program, another ' +
        'tab with this page), then press Rescan Device.';
  };

  // Shows one change. Texts and the progress bar change with every block: only their latest
  // value is drawn, once a frame (a hidden page draws nothing and keeps the latest); any other
  // change draws them first, so that the page shows the changes in their order.
  const latest = new Map();
  let frame = 0;
  function draw() {
    if (frame !== 0) cancelAnimationFrame(frame);
    frame = 0;
    const changes = Array.from(latest.values());
    latest.clear();
    for (const change of changes) apply(...change);
  }
  function apply(what, id, value, text) {
    const el = controls.get(id);
    if (what === 'flashSpan') {
      document.body.classList.toggle('flash-span', value !== 0);
      return;
    }
    if (el === undefined) return;
    switch (what) {
      case 'enabled':
        el.disabled = value === 0;
        break;
      case 'text':
        if ('value' in el && el.tagName !== 'BUTTON') el.value = text;
        else el.textContent = label(text).text;
        break;
      case 'rangeLower':
        range[0] = value;
        el.max = Math.max(1, range[1] - range[0]);
        break;
      case 'rangeUpper':
        range[1] = value;
        el.max = Math.max(1, range[1] - range[0]);
        break;
      case 'position':
        el.value = Math.max(0, value - range[0]);
        break;
      case 'list':
        el.textContent = '';
        for (const name of text.split('\n')) {
          if (name === '') continue;
          const option = document.createElement('option');
          option.textContent = name;
          el.appendChild(option);
        }
        el.selectedIndex = -1;
        break;
      case 'selection':
        el.selectedIndex = value;
        break;
    }
  }

  // Asking for MIDI. Chrome and Edge ask the user in a prompt of their own, which may stay
  // unanswered; Firefox first asks to add a site permission add-on that it generates for the
  // site. Each step has its line, and a refusal says how to allow MIDI again in that browser.
  const firefox = typeof navigator !== 'undefined' && /\bFirefox\//.test(navigator.userAgent);
  const kPromptAfter = 500;  // ms: a grant given before, the browser answers sooner
  const kPromptLine = "Allow MIDI access in the browser's prompt to go on.";
  const kAddOnLine =
      'Firefox will ask you to add a site permission add-on for this site: it lets this page, ' +
      'and only this site, use your MIDI devices with System Exclusive messages, which is how ' +
      'the update reaches the unit. Add it to go on; nothing is installed besides that ' +
      'permission.';
  const refusals = {
    1: 'This browser has no Web MIDI: open this page in Chrome, Edge or Firefox (Safari has none).',
    2: firefox ?
        'Firefox did not allow MIDI with System Exclusive messages for this site. To allow it: ' +
            'click the icon left of the address and clear the blocked MIDI permission (or ' +
            'remove the site permission add-on in Add-ons and themes), reload the page, and ' +
            'add the add-on when Firefox asks.' :
        'The browser did not allow MIDI with System Exclusive messages for this site. To allow ' +
            'it: click the icon left of the address, set MIDI devices to Allow (Edge: MIDI ' +
            'device control), then reload the page.',
  };
  // The browser's word on MIDI for this site before asking: 'granted', 'prompt', 'denied', or
  // 'unknown' where it will not say.
  function midiPermission() {
    try {
      return navigator.permissions.query({name: 'midi', sysex: true}).then(function (status) {
        return status.state;
      }, function () {
        return 'unknown';
      });
    } catch (e) {
      return Promise.resolve('unknown');
    }
  }
  function askForMidi() {
    const line = document.getElementById('wqj5-midi');
    return midiPermission().then(function (permission) {
      const waits = permission === 'prompt' || permission === 'unknown';
      // Firefox's add-on is said before it is asked for; a prompt once it is open.
      if (waits && firefox) line.textContent = kAddOnLine;
      if (permission === 'prompt' && !firefox) line.textContent = kPromptLine;
      const prompt = waits && !firefox ? setTimeout(function () {
        line.textContent = kPromptLine;
      }, kPromptAfter) : 0;
      return wqj5WebMidi.ask().then(function (code) {
        clearTimeout(prompt);
        line.textContent = '';
        return code;
      });
    });
  }

  // On a screen narrower than the window (a phone), the window is drawn smaller until it fits,
  // so that nothing scrolls sideways; it is never drawn larger than its template.
  function fitWindow() {
    const host = document.getElementById('wqj5-window');
    host.style.zoom = '';
    const room = document.documentElement.clientWidth -
        2 * parseFloat(getComputedStyle(document.querySelector('main')).paddingLeft);
    const width = host.getBoundingClientRect().width;
    if (width > room && room > 0) host.style.zoom = String(room / width);
  }

  function start() {
    const demo = globalThis.wqj5Demo === true;
    // A touch screen has no folders to pick or files to drop: the file picker is the way.
    if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) {
      const folder = document.getElementById('wqj5-folder');
      if (folder) folder.closest('label').hidden = true;
    }
    if (demo) document.querySelectorAll('.images label').forEach(function (l) { l.hidden = true; });
    const main = template(false);
    document.title = main.caption;
    const host = document.getElementById('wqj5-window');
    host.querySelector('.caption').textContent = main.caption;
    const mainFrame = drawDialog(main, true);
    host.appendChild(mainFrame);
    fitLabels(mainFrame);
    fitWindow();
    if (document.fonts) document.fonts.ready.then(function () {
      fitLabels(mainFrame);
      fitWindow();
    });
    window.addEventListener('resize', fitWindow);
    const box = document.getElementById('wqj5-box');
    box.addEventListener('close', boxClosed);
    box.querySelector('button').addEventListener('click', function () { box.close(); });
    const about = template(true);
    document.getElementById('wqj5-about-open').addEventListener('click', function () {
      const dialog = document.getElementById('wqj5-about');
      if (!dialog.querySelector('.dialog')) {
        dialog.querySelector('.title').textContent = about.caption;
        dialog.appendChild(drawDialog(about, false));
        // The edit shows the program's name and version, as in the window.
        const edit = dialog.querySelector('[data-id="1003"]');
        edit.value = main.caption;
        edit.setAttribute('aria-label', 'Program and version');
        dialog.querySelector('.dialog button').addEventListener('click', function () {
          dialog.close();
        });
      }
      dialog.showModal();
      fitLabels(dialog.querySelector('.dialog'));
    });
    document.getElementById('wqj5-choose-ask').addEventListener('click', askChosen);
    document.getElementById('wqj5-report').addEventListener('click', function (e) {
      e.preventDefault();
      downloadReport();
    });
    const picker = document.getElementById('wqj5-files');
    if (picker) picker.addEventListener('change', function () { takeImages(picker.files, 0); });
    const folder = document.getElementById('wqj5-folder');
    if (folder) folder.addEventListener('change', function () { takeImages(folder.files, 0); });
    document.addEventListener('dragover', function (e) { e.preventDefault(); });
    document.addEventListener('drop', function (e) {
      e.preventDefault();
      if (demo || !e.dataTransfer) return;
      let folders = 0;
      for (const item of Array.from(e.dataTransfer.items || [])) {
        const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
        if (entry && entry.isDirectory) folders++;
      }
      takeImages(e.dataTransfer.files, folders);
    });
    window.addEventListener('beforeunload', function (e) {
      if (_wqj5_page_flash_changing()) {
        e.preventDefault();
        e.returnValue = '';
      }
    });
    if (demo) {
      _wqj5_page_open();
      return;
    }
    askForMidi().then(function (code) {
      if (code !== 0) {
        document.getElementById('wqj5-refused').textContent = refusals[code];
        return;
      }
      _wqj5_page_open();
    });
  }

  // The report for support as a file the browser downloads: the program's, or, where the window
  // never opened (MIDI access refused), what the page knows.
  function downloadReport() {
    let text = UTF8ToString(_wqj5_page_report());
    if (!text) {
      text = 'WQJ-5 updater: report for support\n\n== System ==\na browser: ' +
             navigator.userAgent + '\n\n== MIDI services ==\n  Web MIDI: ' +
             (document.getElementById('wqj5-refused').textContent ||
              document.getElementById('wqj5-midi').textContent || 'not yet granted') +
             '\n\n(end of the report)\n';
    }
    const url = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
    const link = document.createElement('a');
    link.href = url;
    link.download = UTF8ToString(_wqj5_page_report_name());
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  // Ports under names nobody knows (a Mac names them after its endpoints): where no unit is
  // found among ports that exist, the owner may pick the unit's input and output. The pair is
  // asked who it is and nothing else; a pair that answers as a WQJ-5 is the unit, and its names
  // are kept for this site and offered first next time.
  const kChosenKey = 'wqj5.unitPorts';
  const kChooseWhy =
      'No port carries the unit\'s names. If the unit is plugged in, choose the input and the ' +
      'output it is connected by: they are asked who they are, and nothing else is sent to ' +
      'them unless they answer as a WQJ-5.';
  const kRestartFirefox =
      ' Firefox may not list a device plugged in after it started: if the unit is not listed, ' +
      'restart Firefox and open this page again.';
  const kPairAnswers = [
    '',
    'These ports answered, but not as a WQJ-5: nothing more was sent to them. Choose others.',
    'These ports did not answer: nothing more was sent to them. Choose the unit\'s own ports, ' +
        'or check its cable.',
    'These ports could not be opened (another program may hold them, or they are gone): ' +
        'close other MIDI programs, press Rescan Device, then choose again.',
    '',
    'Another updater (a window, another tab or wqj5) is using these ports: nothing was sent ' +
        'to them. Choose again once it has finished.',
  ];
  let asking = null;  // the names of the pair being asked
  // Calls `call` with the texts as the program's strings, which live only for the call.
  function withTexts(texts, call) {
    const heap = function () {
      return typeof GROWABLE_HEAP_U8 === 'function' ? GROWABLE_HEAP_U8() : HEAPU8;
    };
    const ats = texts.map(function (text) {
      const bytes = new TextEncoder().encode(text);
      const at = _wqj5_web_midi_alloc(bytes.length + 1);
      heap().set(bytes, at);
      heap()[at + bytes.length] = 0;
      return at;
    });
    try {
      return call.apply(null, ats);
    } finally {
      ats.forEach(function (at) { _wqj5_web_midi_free(at); });
    }
  }
  function remembered() {
    try {
      const kept = JSON.parse(localStorage.getItem(kChosenKey) || 'null');
      return kept && typeof kept.in === 'string' && typeof kept.out === 'string' ? kept : null;
    } catch (e) {
      return null;
    }
  }
  function fillChoice(select, names, keep) {
    select.textContent = '';
    const placeholder = document.createElement('option');
    placeholder.textContent = '(choose a port)';
    placeholder.value = '-1';
    placeholder.disabled = true;
    select.appendChild(placeholder);
    // The pair chosen before comes first.
    const order = names.map(function (n, i) { return i; });
    order.sort(function (a, b) { return (names[b] === keep) - (names[a] === keep); });
    for (const i of order) {
      const option = document.createElement('option');
      option.textContent = names[i] === '' ? '(a port with no name)' : names[i];
      option.dataset.name = names[i];
      option.value = String(i);
      select.appendChild(option);
    }
    const kept = order.findIndex(function (i) { return names[i] === keep; });
    select.selectedIndex = kept >= 0 ? 1 : 0;
  }
  const kNoPorts = 'The browser lists no MIDI port: plug the unit in, then press Rescan Device.';
  const kNoPortsFirefox =
      'Firefox lists no MIDI port. If the unit is plugged in, restart Firefox (it may not list ' +
      'a device plugged in after it started) and open this page again.';
  // 0: the unit is found; 1: ports to choose the unit's from; 2: no port at all.
  function offerPorts(offer) {
    const section = document.getElementById('wqj5-choose');
    section.hidden = offer !== 1;
    document.getElementById('wqj5-midi').textContent =
        offer === 2 ? (firefox ? kNoPortsFirefox : kNoPorts) : '';
    if (offer !== 1) return;
    // Every port, as the program lists it: an option's value is its place in that list.
    const names = function (inputs) {
      return JSON.parse(UTF8ToString(_wqj5_page_ports(inputs ? 1 : 0)));
    };
    const kept = remembered() || {in: null, out: null};
    fillChoice(document.getElementById('wqj5-choose-in'), names(true), kept.in);
    fillChoice(document.getElementById('wqj5-choose-out'), names(false), kept.out);
    document.getElementById('wqj5-choose-why').textContent =
        kChooseWhy + (firefox ? kRestartFirefox : '');
  }
  function askChosen() {
    const pick = function (id) {
      const select = document.getElementById(id);
      const option = select.options[select.selectedIndex];
      return option && option.value !== '-1' ?
          {index: Number(option.value), name: option.dataset.name} :
          null;
    };
    const inPort = pick('wqj5-choose-in');
    const outPort = pick('wqj5-choose-out');
    const answer = document.getElementById('wqj5-choose-answer');
    if (inPort === null || outPort === null) {
      answer.textContent = 'Choose an input and an output.';
      return;
    }
    if (!withTexts([inPort.name, outPort.name], function (inName, outName) {
          return _wqj5_page_ask_pair(inPort.index, outPort.index, inName, outName);
        })) {
      answer.textContent = 'The ports changed, or the page is busy: press Rescan Device, then ' +
                           'choose again.';
      return;
    }
    asking = {in: inPort.name, out: outPort.name};
    document.getElementById('wqj5-choose-ask').disabled = true;
    answer.textContent = 'Asking these ports who they are...';
  }
  function pairAnswered(code) {
    document.getElementById('wqj5-choose-ask').disabled = false;
    document.getElementById('wqj5-choose-answer').textContent = kPairAnswers[code] || '';
    if (code === 0 && asking !== null) {
      try {
        localStorage.setItem(kChosenKey, JSON.stringify(asking));
      } catch (e) {
      }
    }
    asking = null;
  }

  return {
    start: start,
    offerPorts: offerPorts,
    pairAnswered: pairAnswered,
    // One line when the browser did not keep an operation in the page's history.
    historyNote: function (text) {
      const note = document.getElementById('wqj5-history-note');
      if (note) note.textContent = text;
    },
    show: function (what, id, value, text) {
      if (what === 'text' || what === 'position') {
        latest.set(what + ':' + id, [what, id, value, text]);
        if (frame === 0) frame = requestAnimationFrame(draw);
        return;
      }
      draw();
      apply(what, id, value, text);
    },
    box: function (text, title, icon) {
      draw();
      boxes.push({text: text, title: title, icon: icon});
      nextBox();
    },
    // For tests: a choice of images, as the pickers and a drop make it.
    choose: takeImages,
    // For tests and screenshots: what the page shows.
    state: function () {
      draw();
      const out = {};
      controls.forEach(function (el, id) {
        out[id] = {disabled: !!el.disabled, text: 'value' in el ? String(el.value) : el.textContent,
                   max: el.max};
      });
      out.boxOpen = boxOpen;
      return out;
    },
  };
})();

if (typeof document !== 'undefined') {
  Module['onRuntimeInitialized'] = function () {
    wqj5Page.start();
  };
}
