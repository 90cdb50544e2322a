// The naming file as a table. The program decides everything: this page
// sends the table, shows the findings the program's check gives on their
// cells, and deploys, lists and rolls back through it. No framework, no
// build step; plain DOM for the browsers of a Windows 10 PC.
'use strict';

(function () {
  // The program's address for this page's files and requests (the page's own
  // address holds no token when the program opened the browser).
  var base = document.querySelector('meta[name="pcbtrans-base"]').content;
  var texts = {};
  var lang = '';  // the page's language, once loaded: sent with each request
  var rows = [];          // {id, type, en, cn}
  var nextId = 1;
  var loaded = '';        // the live file's version as this page loaded it (the program's)
  // Whether the table holds the live file's entries: not while the file
  // cannot be shown as a table and its mends are not taken, so that an empty
  // table is never deployed in place of a file that had entries.
  var holdsFile = true;
  var broken = null;      // the program's account of such a file
  var loadedRows = [];
  var undoStack = [], redoStack = [];
  var committed = null;   // the state before the edit being typed
  var burst = null;       // the cell being typed in ("id:cell"): one undo step for its edit
  var keepShown = {};     // numbers of rows edited since the search was typed: never hidden by it
  var problemsOnly = false;
  var sortColumn = 0, sortAscending = true;
  var ended = false;
  var missedBeats = 0;    // heartbeats in a row the program did not answer

  function $(id) { return document.getElementById(id); }
  function t(name) {
    var text = texts[name] || name;
    for (var i = 1; i < arguments.length; i++) text = text.split('%' + i).join(String(arguments[i]));
    return text;
  }
  // "1 warning", "2 warnings": the text of its number (Chinese has one form).
  function counted(n, one, many) { return t(n === 1 ? one : many, n); }
  function el(tag, attrs, children) {
    var e = document.createElement(tag);
    for (var k in attrs || {}) {
      if (k === 'text') e.textContent = attrs[k];
      else if (k.indexOf('on') === 0) e.addEventListener(k.slice(2), attrs[k]);
      else e.setAttribute(k, attrs[k]);
    }
    (children || []).forEach(function (c) { e.appendChild(c); });
    return e;
  }

  // Each request says the page's language: the program answers in it.
  function api(name, body) {
    var payload = body || {};
    if (lang) payload.lang = lang;
    return fetch(base + 'api/' + name, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(payload), credentials: 'same-origin', cache: 'no-store'
    }).then(function (r) {
      if (r.ok) return r.json();
      // A refusal says why in the operator's words; a bare status only when
      // something between the page and the program answered instead.
      return r.json().catch(function () { return {}; }).then(function (b) {
        throw new Error(b && typeof b.message === 'string' && b.message ? b.message : String(r.status));
      });
    });
  }

  function snapshot() { return rows.map(function (r) { return { id: r.id, type: r.type, en: r.en, cn: r.cn }; }); }
  function sameRows(a, b) { return JSON.stringify(strip(a)) === JSON.stringify(strip(b)); }
  function strip(list) { return list.map(function (r) { return [r.type, r.en, r.cn]; }).sort(); }
  function dirty() { return !sameRows(rows, loadedRows); }

  function message(text, bad) {
    var m = $('message');
    m.textContent = text;
    m.className = bad ? 'bad' : '';
    m.hidden = !text;
  }

  // ---- the table ------------------------------------------------------------
  // The order of the file, as the program puts the table's rows (numbers in
  // numeric order, then every other key): each row's place by its id. Rows
  // it has not placed yet, added since its last answer, come after them.
  var placeOf = {};
  function placeRows(list) {
    placeOf = {};
    list.forEach(function (id, i) { placeOf[id] = i; });
  }
  function placed(r) { return Object.prototype.hasOwnProperty.call(placeOf, r.id) ? placeOf[r.id] : Infinity; }
  function compare(a, b) {
    var c;
    if (sortColumn === 0) {
      var x = placed(a), y = placed(b);
      c = x < y ? -1 : x > y ? 1 : a.id - b.id;
    } else {
      var key = ['type', 'en', 'cn'][sortColumn];
      c = a[key] < b[key] ? -1 : a[key] > b[key] ? 1 : 0;
    }
    return sortAscending ? c : -c;
  }

  // The table's rows, made once each and kept: a change updates the cells
  // that differ and moves rows only when their order changed, so that a
  // table of thousands of rows stays quick.
  var trOf = {};     // row id → its <tr>
  var shownIds = []; // the rows' ids in the order shown
  var rowOf = {};    // row id → the row
  function rowElement(id) {
    var labels = [t('PageColumnType'), t('PageColumnEn'), t('PageColumnCn')];
    // Roles said outright: the rows are laid out as a grid, not as a table.
    var tr = el('tr', { 'data-id': id, role: 'row' });
    tr.inputs = {};
    ['type', 'en', 'cn'].forEach(function (cell, i) {
      var input = el('input', { type: 'text', 'aria-label': labels[i], 'data-row': id, 'data-cell': cell,
        spellcheck: 'false', autocomplete: 'off' });
      var td = el('td', { class: cell, role: 'cell' }, [input]);
      input.addEventListener('input', function () { edited(rowOf[id], cell, input.value); visible(td, input.value); });
      input.addEventListener('change', endBurst);
      tr.inputs[cell] = input;
      tr.appendChild(td);
    });
    tr.removeButton = el('button', { type: 'button', text: t('PageRemove'),
      onclick: function () { change(function () { rows = rows.filter(function (x) { return x.id !== id; }); }); } });
    tr.appendChild(el('td', { class: 'act', role: 'cell' }, [tr.removeButton]));
    return tr;
  }

  function render() {
    var body = document.querySelector('#entries tbody');
    var focusedInput = document.activeElement && document.activeElement.dataset && document.activeElement.dataset.row ?
      document.activeElement : null;
    var ordered = rows.slice().sort(compare);
    shownIds = ordered.map(function (r) { return r.id; });
    var before = {};
    loadedRows.forEach(function (r) { before[r.type] = r; });
    var kept = {};
    rowOf = {};
    ordered.forEach(function (r) {
      rowOf[r.id] = r;
      kept[r.id] = true;
      var tr = trOf[r.id] || (trOf[r.id] = rowElement(r.id));
      ['type', 'en', 'cn'].forEach(function (cell) {
        var input = tr.inputs[cell];
        if (input.getAttribute('value') !== r[cell]) input.setAttribute('value', r[cell]);
        if (input.value !== r[cell]) input.value = r[cell];
        visible(input.parentNode, r[cell]);
      });
      var was = before[r.type];
      var mark = !was ? 'added' : was.en !== r.en || was.cn !== r.cn ? 'changed' : '';
      if (tr.className !== mark) tr.className = mark;
      var label = t('PageRemoveRow', r.type);
      if (tr.removeButton.getAttribute('aria-label') !== label) tr.removeButton.setAttribute('aria-label', label);
    });
    Object.keys(trOf).forEach(function (id) {
      if (!kept[id]) { if (trOf[id].parentNode) body.removeChild(trOf[id]); delete trOf[id]; }
    });
    // Rows moved only where they are out of place: an added row is one
    // insertion; a sort puts them all back at once.
    var node = body.firstElementChild, misplaced = 0;
    ordered.forEach(function (r) {
      if (trOf[r.id] === node) node = node.nextElementSibling;
      else misplaced++;
    });
    if (misplaced > 64) {
      // Put together away from the page, then swapped in: one change of the page.
      var fresh = document.createElement('tbody');
      ordered.forEach(function (r) { fresh.appendChild(trOf[r.id]); });
      body.parentNode.replaceChild(fresh, body);
    } else if (misplaced) {
      node = body.firstElementChild;
      ordered.forEach(function (r) {
        var tr = trOf[r.id];
        if (tr === node) node = node.nextElementSibling;
        else body.insertBefore(tr, node);
      });
    }
    showFindings(lastCheck);
    filter();
    if (focusedInput && focusedInput.isConnected && document.activeElement !== focusedInput) focusedInput.focus();
  }


  // What a cell cannot show: line breaks, tabs and other controls, the
  // characters of no width and those that reorder the text after them, and
  // spaces at either end, each said as a visible mark in a note under the
  // cell.
  var hidden = /[\u0000-\u001f\u007f\u200b-\u200f\u202a-\u202e\u2060\u2066-\u2069\ufeff]/;
  var hiddenAll = /[\u0000-\u001f\u007f\u200b-\u200f\u202a-\u202e\u2060\u2066-\u2069\ufeff]/g;
  var spaceAtEnd = /^[ \u3000]|[ \u3000]$/;
  function visible(td, value) {
    var note = td.querySelector('.shown');
    if (!hidden.test(value) && !spaceAtEnd.test(value)) { if (note) note.remove(); return; }
    if (!note) { note = el('p', { class: 'shown' }); td.appendChild(note); }
    var shown = value.replace(hiddenAll, function (c) {
      if (c === '\n') return '⏎';
      if (c === '\t') return '⇥';
      return '[U+' + ('000' + c.charCodeAt(0).toString(16).toUpperCase()).slice(-4) + ']';
    });
    var lead = shown.match(/^[ \u3000]*/)[0], trail = shown.match(/[ \u3000]*$/)[0];
    var mark = function (run) { return run.replace(/ /g, '␣').replace(/\u3000/g, '[U+3000]'); };
    note.textContent = lead.length === shown.length ? mark(shown) :
      mark(lead) + shown.slice(lead.length, shown.length - trail.length) + mark(trail);
  }

  // The search: a number finds its row exactly, any other text the rows
  // that hold it; "problems only" keeps the rows with findings. Neither
  // hides the row being edited, nor rows edited since the search was typed.
  function filter() {
    var q = $('search').value.trim().toLowerCase();
    var number = /^-?[0-9]+$/.test(q);
    var shown = 0;
    var focusedRow = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.row : null;
    document.querySelectorAll('#entries tbody tr').forEach(function (tr) {
      var r = byId(Number(tr.dataset.id));
      var match = !q || (number ? r.type === q || [r.en, r.cn].some(function (v) { return v.indexOf(q) >= 0; }) :
        [r.type, r.en, r.cn].some(function (v) { return v.toLowerCase().indexOf(q) >= 0; }));
      if (problemsOnly) match = match && !!tr.querySelector('input.error, input.warning');
      if (keepShown[r.type] || String(r.id) === focusedRow) match = true;
      tr.hidden = !match;
      if (match) shown++;
    });
    $('rowcount').textContent = t('PageRowCount', shown, rows.length);
  }

  function byId(id) { return rowOf[id] || null; }

  // Typing: one step of undo for each cell edited, however long the typing.
  function edited(r, cell, value) {
    var key = r.id + ':' + cell;
    if (burst !== key) { endBurst(); undoStack.push(committed || snapshot()); redoStack = []; burst = key; }
    r[cell] = value;
    keepShown[r.type] = true;
    if (cell === 'type') keepShown[value] = true;
    changed();
  }
  function endBurst() { if (burst) { burst = null; committed = snapshot(); } }

  // A change of the rows themselves (add, remove, paste, undo).
  function change(fn) {
    endBurst();
    undoStack.push(snapshot());
    redoStack = [];
    fn();
    committed = snapshot();
    render();
    changed();
  }

  // Each change is checked at once; changes made while a check is out are
  // checked together when it comes back.
  var checking = false, checkAgain = false;
  function changed() {
    $('undo').disabled = undoStack.length === 0;
    $('redo').disabled = redoStack.length === 0;
    document.body.setAttribute('data-checking', '');  // until the answer to this change is shown
    if (checking) checkAgain = true;
    else check();
  }

  function restore(from, to) {
    if (!from.length) return;
    endBurst();
    to.push(snapshot());
    rows = from.pop();
    committed = snapshot();
    render();
    changed();
  }

  // ---- checked as it is typed ---------------------------------------------------
  var lastCheck = null;
  function sent() { return rows.map(function (r) { return [r.id, r.type, r.en, r.cn]; }); }

  function check() {
    checking = true;
    checkAgain = false;
    return api('check', { rows: sent() }).then(function (c) {
      checking = false;
      if (checkAgain) return check();
      lastCheck = c;
      placeRows(c.order);
      // Shown again only where the program's order moves a row (an added
      // row it puts last, where it stands already, moves none).
      var order = sortAscending ? c.order : c.order.slice().reverse();
      var moved = sortColumn === 0 && (order.length !== shownIds.length ||
        order.some(function (id, i) { return shownIds[i] !== id; }));
      if (moved) render();  // which shows the findings too
      else showFindings(c);
      if (problemsOnly) filter();
      document.body.removeAttribute('data-checking');
    }).catch(function (e) { checking = false; failed(e); });
  }

  var flagged = [];  // the inputs findings were put on, to be cleared first
  // The row's property a finding's cell is; one about the whole entry goes
  // on its number.
  var cellKey = { number: 'type', en: 'en', cn: 'cn', entry: 'type' };
  function showFindings(c) {
    flagged.forEach(function (i) {
      i.classList.remove('error', 'warning');
      i.removeAttribute('aria-invalid');
      i.removeAttribute('aria-describedby');
      i.title = '';
      var notes = i.parentNode ? i.parentNode.querySelectorAll('.finding') : [];
      Array.prototype.forEach.call(notes, function (f) { f.remove(); });
    });
    flagged = [];
    var list = $('file-findings');
    list.textContent = '';
    if (!c) return;
    // The findings of an empty table say nothing of a file it does not hold.
    if (!holdsFile && !rows.length) {
      $('counts').textContent = t('PageNotTable');
      $('counts').className = 'has-errors';
      $('deploy').disabled = true;
      return;
    }
    c.findings.forEach(function (f, n) {
      var input = f.row === null || !trOf[f.row] || !cellKey[f.cell] ? null : trOf[f.row].inputs[cellKey[f.cell]];
      var note = el('p', { class: 'finding ' + f.severity, id: 'finding-' + n,
        text: (f.severity === 'error' ? '✖ ' : '⚠ ') + f.text });
      // The program's certain mend of that cell, one click away.
      if (f.mend && rowOf[f.row]) {
        var row = rowOf[f.row], mend = f.mend;
        note.appendChild(document.createTextNode(' '));
        note.appendChild(el('button', { type: 'button', class: 'mend', text: t('PageMendTo', shownValue(mend.value)),
          onclick: function () {
            change(function () { row[cellKey[mend.cell]] = mend.value; keepShown[row.type] = true; });
          } }));
      }
      if (input) {
        flagged.push(input);
        if (f.severity === 'error' || !input.classList.contains('error')) {
          input.classList.remove('warning');
          input.classList.add(f.severity);
        }
        if (f.severity === 'error') input.setAttribute('aria-invalid', 'true');
        var ids = input.getAttribute('aria-describedby');
        input.setAttribute('aria-describedby', (ids ? ids + ' ' : '') + note.id);
        input.title = (input.title ? input.title + '\n' : '') + f.text;
        input.parentNode.appendChild(note);
      } else {
        list.appendChild(el('li', {}, [note]));
      }
    });
    var counts = $('counts');
    var unsaved = changesCount();
    counts.textContent = t('PageCounts', counted(c.errors, 'PageCountError', 'PageCountErrors'),
      counted(c.warnings, 'PageCountWarning', 'PageCountWarnings')) +
      (dirty() ? ' · ' + (unsaved === 1 ? t('PageUnsavedOne') : t('PageUnsaved', unsaved)) : '') +
      (c.errors ? ' — ' + t('PageErrorsStopDeploy') : '');
    if (!holdsFile) counts.textContent += ' — ' + t('PageNotTable');
    counts.className = c.errors || !holdsFile ? 'has-errors' : '';
    $('deploy').disabled = c.errors > 0 || !holdsFile;
    if (!lineRunning) $('line-deploy').disabled = $('deploy').disabled;
  }

  // A value as a button says it: an empty one, and spaces at its ends, visible.
  function shownValue(v) { return v === '' ? '""' : /^\s|\s$/.test(v) ? '"' + v + '"' : v; }

  function changesCount() {
    var d = diff(loadedRows, rows);
    return d.added.length + d.removed.length + d.changed.length;
  }

  // What differs between two tables, by number (the review is the program's).
  function diff(before, after) {
    var map = {};
    before.forEach(function (r) { map[r.type] = r; });
    var out = { added: [], removed: [], changed: [] };
    var seen = {};
    after.forEach(function (r) {
      seen[r.type] = true;
      var was = map[r.type];
      if (!was) out.added.push([r.type, r.en, r.cn]);
      else if (was.en !== r.en || was.cn !== r.cn) out.changed.push([r.type, was.en, was.cn, r.en, r.cn]);
    });
    before.forEach(function (r) { if (!seen[r.type]) out.removed.push([r.type, r.en, r.cn]); });
    return out;
  }

  // ---- loading ------------------------------------------------------------------
  function fromServer(list) {
    return list.map(function (r) { return { id: nextId++, type: r[0], en: r[1], cn: r[2] }; });
  }

  function load() {
    return api('load').then(function (s) {
      texts = s.texts;
      lang = s.lang;
      document.documentElement.lang = s.lang === 'zh' ? 'zh-CN' : 'en';
      var name = s.target.split(/[\\/]/).pop();
      document.title = t('PageTitle', name);
      $('title').textContent = t('PageTitle', name);
      $('target').textContent = s.target;
      document.querySelectorAll('[data-text]').forEach(function (e) { e.textContent = t(e.dataset.text); });
      document.querySelectorAll('button.sort').forEach(function (b) {
        b.setAttribute('aria-label', t('PageSortBy', b.textContent));
      });
      if (s.line) lineLoaded(s.line);
      broken = s.broken || null;
      holdsFile = !s.problem && !broken;
      $('mend').hidden = !broken;
      takeLive(s.live || '', s.rows);
      message(s.problem ? t('PageLoadedProblem', s.problem) : broken ? t('PageBrokenTitle') + ' — ' + t('PageNotTable') :
        s.others ? t('PageOtherMembers', s.others) : '', !!s.problem || !!broken);
      if (broken) showBroken();
    });
  }

  // A file the table cannot show: what check finds, and the program's
  // certain mends, shown before they are taken into the table.
  function showBroken() {
    var nodes = [el('p', { text: t('PageBrokenIntro') }),
      el('ul', {}, broken.errors.map(function (e) { return el('li', { text: e }); }))];
    if (broken.more) nodes.push(el('p', { text: t('PageBrokenMore', broken.more) }));
    if (!broken.mend) {
      nodes.push(el('p', { text: t('PageNoMend') }));
      return panel(t('PageBrokenTitle'), nodes, [[t('PageClose'), closePanel], [t('PageLoadAgain'), loadAgain]]);
    }
    nodes.push(el('p', { text: t('PageMendWill') }),
      el('ul', { class: 'mends' }, broken.mend.mends.map(function (m) { return el('li', { text: m }); })),
      el('p', { text: t('PageMendThen') }));
    panel(t('PageBrokenTitle'), nodes, [[t('PageMendLoad'), takeMend, 'primary'], [t('PageClose'), closePanel],
      [t('PageLoadAgain'), loadAgain]]);
  }

  // The mended entries, as a table not yet deployed: undo goes no further
  // back, since before them the table held nothing of the file.
  function takeMend() {
    var mend = broken.mend;
    rows = fromServer(mend.rows);
    placeRows(rows.map(function (r) { return r.id; }));
    committed = snapshot();
    undoStack = []; redoStack = [];
    holdsFile = true;
    broken = null;
    $('mend').hidden = true;
    closePanel();
    render();
    changed();
    message([t('PageMended')].concat(mend.others ? [t('PageOtherMembers', mend.others)] : []).join('\n'));
  }

  function loadAgain() { dropEdits(function () { closePanel(); load().catch(failed); }); }

  function takeLive(bytes, list) {
    loaded = bytes;
    rows = fromServer(list);
    placeRows(rows.map(function (r) { return r.id; }));
    loadedRows = snapshot();
    committed = snapshot();
    undoStack = []; redoStack = [];
    render();
    changed();
  }

  // ---- deploy ---------------------------------------------------------------------
  function changeTable(d) {
    var table = el('table');
    function line(kind, cells) {
      table.appendChild(el('tr', {}, [el('th', { scope: 'row', text: kind })].concat(
        cells.map(function (c) { return el('td', { text: c }); }))));
    }
    d.added.forEach(function (r) { line(t('PageAdded'), [r[0], r[1] + ' / ' + r[2]]); });
    d.removed.forEach(function (r) { line(t('PageRemoved'), [r[0], r[1] + ' / ' + r[2]]); });
    d.changed.forEach(function (r) { line(t('PageChanged'), [r[0], r[1] + ' / ' + r[2] + ' → ' + r[3] + ' / ' + r[4]]); });
    return d.added.length + d.removed.length + d.changed.length ? table : el('p', { text: t('PageNoChange') });
  }

  // buttons: [text, action, class]; the first is focused, so that Enter does
  // what is safe.
  function panel(title, nodes, buttons) {
    $('panel-title').textContent = title;
    var body = $('panel-body');
    body.textContent = '';
    nodes.forEach(function (n) { body.appendChild(n); });
    var b = $('panel-buttons');
    b.textContent = '';
    buttons.forEach(function (x) { b.appendChild(el('button', { type: 'button', text: x[0], class: x[2] || '', onclick: x[1] })); });
    $('panel').hidden = false;
    var first = b.querySelector('button');
    if (first) first.focus();
  }
  function closePanel() { $('panel').hidden = true; }

  var consentTexts = { despiteWarnings: 'PageConsentWarnings', removeTypes: 'PageConsentRemove', noTypes: 'PageConsentNoTypes' };

  function deployStep(given) {
    message('');
    var request = { rows: sent(), startedFrom: loaded, consents: given || {} };
    return api(given ? 'deploy' : 'review', request).then(deployed).catch(failed);
  }

  function deployed(r) {
    if (r.busy) return panel(t('PageDeploy'), [el('p', { text: t('PageBusy') })], [[t('PageClose'), closePanel]]);
    if (r.outcome === 'conflict') return conflict(r);
    if (r.outcome === 'nothing') { closePanel(); return message(t('PageNothingToDeploy')); }
    if (r.outcome === 'refused' || r.outcome === 'failed')
      return panel(t('PageDeploy'), r.problems.map(function (p) { return el('p', { text: p }); }), [[t('PageClose'), closePanel]]);
    if (r.outcome === 'done') {
      closePanel();
      takeLive(r.live, r.rows);
      return message([t('PageDeployed')].concat(r.notes, r.warnings).join('\n'));
    }
    // The review (ready), or a deploy that still needs a consent.
    var nodes = [changeTable(r.changes)];
    var boxes = [];
    if (r.consents.length) {
      nodes.push(el('p', { text: t('PageConsentsNeeded') }));
      r.consents.forEach(function (c) {
        var box = el('input', { type: 'checkbox', 'data-consent': c.consent });
        boxes.push(box);
        var label = el('label', { class: 'consent' }, [box, document.createTextNode(' ' + t(consentTexts[c.consent] || c.consent))]);
        nodes.push(label);
        if (c.removed.length) nodes.push(el('p', { text: c.removed.map(function (x) { return x[0] + ' ' + x[1] + ' / ' + x[2]; }).join('、') }));
        if (c.consent === 'despiteWarnings' && r.unseen && r.unseen.length)
          nodes.push(el('p', { class: 'unseen', text: t('PageUnseenRows', r.unseen.map(shownValue).join('、')) }));
      });
    }
    panel(t('PageReview'), nodes, [
      [t('PageConfirmDeploy'), function () {
        var given = {};
        boxes.forEach(function (b) { if (b.checked) given[b.dataset.consent] = true; });
        deployStep(given);
      }, 'primary'],
      [t('PageCancel'), closePanel]]);
    // Deploy stays off until every consent asked for is given.
    if (boxes.length) {
      var confirm = $('panel-buttons').querySelector('button.primary');
      var allGiven = function () { confirm.disabled = !boxes.every(function (b) { return b.checked; }); };
      boxes.forEach(function (b) { b.addEventListener('change', allGiven); });
      allGiven();
      boxes[0].focus();
    }
  }

  // Another deploy meanwhile: this page's changes (against what it loaded)
  // put on the live version, entry by entry. An entry both changed is
  // shown side by side and the operator chooses; nothing of theirs is
  // dropped unseen.
  function conflict(r) {
    var theirs = fromServer(r.rows || []);
    var plan = merged(loadedRows, rows, theirs);
    var nodes = [el('p', { text: t('PageConflict') }), changeTable(r.changes)];
    var choices = [];
    if (plan.both.length) {
      nodes.push(el('p', { text: t('PageMergeBoth') }));
      var table = el('table', { class: 'both' });
      table.appendChild(el('tr', {}, [t('PageColumnType'), t('PageMergeTheirs'), t('PageMergeMine')]
        .map(function (k) { return el('th', { scope: 'col', text: k }); })));
      plan.both.forEach(function (b, n) {
        var cellOf = function (side, row) {
          var box = el('input', { type: 'radio', name: 'both-' + n, value: side, 'aria-label':
            t(side === 'theirs' ? 'PageMergeTheirs' : 'PageMergeMine') + ' ' + b.type });
          choices.push(box);
          return el('td', {}, [el('label', {}, [box, document.createTextNode(' ' + (row ? row.en + ' / ' + row.cn : t('PageMergeGone')))])]);
        };
        table.appendChild(el('tr', {}, [el('th', { scope: 'row', text: b.type }), cellOf('theirs', b.theirs), cellOf('mine', b.mine)]));
      });
      nodes.push(table);
    }
    nodes.push(el('p', { text: t('PageMergeThen') }));
    panel(t('PageDeploy'), nodes, [
      [t('PageKeepEdits'), closePanel],
      [t('PageMerge'), function () { takeMerge(r, theirs, plan); }, 'primary'],
      [t('PageReload'), function () {
        dropEdits(function () { closePanel(); takeLive(r.live || '', r.rows || []); message(''); });
      }]]);
    if (plan.both.length) {
      var merge = $('panel-buttons').querySelector('button.primary');
      var chosen = function () {
        merge.disabled = !plan.both.every(function (b, n) { return !!document.querySelector('input[name="both-' + n + '"]:checked'); });
      };
      choices.forEach(function (c) { c.addEventListener('change', chosen); });
      chosen();
    }
  }

  // By number: what `mine` changed from `base`, put on `theirs`; `both`:
  // the numbers both changed, to different ends.
  function merged(base, mine, theirs) {
    var index = function (list) { var m = {}; list.forEach(function (r) { m[r.type] = r; }); return m; };
    var b = index(base), m = index(mine), th = index(theirs);
    var same = function (x, y) { return !x && !y || !!x && !!y && x.en === y.en && x.cn === y.cn; };
    var types = {};
    [base, mine, theirs].forEach(function (l) { l.forEach(function (r) { types[r.type] = true; }); });
    var out = { rows: [], both: [] };
    Object.keys(types).forEach(function (type) {
      var was = b[type], my = m[type], their = th[type];
      if (same(was, my)) { if (their) out.rows.push(their); return; }  // not changed here: theirs
      if (same(was, their) || same(my, their)) { if (my) out.rows.push(my); return; }  // changed here only
      out.both.push({ type: type, mine: my || null, theirs: their || null });
    });
    return out;
  }

  function takeMerge(r, theirs, plan) {
    var list = plan.rows.map(function (x) { return { id: nextId++, type: x.type, en: x.en, cn: x.cn }; });
    plan.both.forEach(function (b, n) {
      var side = document.querySelector('input[name="both-' + n + '"]:checked').value;
      var row = side === 'mine' ? b.mine : b.theirs;
      if (row) list.push({ id: nextId++, type: row.type, en: row.en, cn: row.cn });
    });
    loaded = r.live || '';
    loadedRows = theirs.map(function (x) { return { id: x.id, type: x.type, en: x.en, cn: x.cn }; });
    change(function () { rows = list; });
    undoStack = []; redoStack = [];  // before the merge is another version's table
    changed();
    closePanel();
    message(t('PageMerged'));
  }

  // Edits not yet deployed are dropped only once the operator has said so.
  function dropEdits(then) {
    if (!dirty()) return then();
    panel(t('PageDropEditsTitle'), [el('p', { text: t('PageDropEdits', changesCount()) })], [
      [t('PageKeepEdits'), closePanel, 'primary'],
      [t('PageDropEditsConfirm'), then]]);
  }

  // ---- history and rollback ---------------------------------------------------------
  function showHistory() {
    return api('history').then(function (h) {
      if (h.failure) return panel(t('PageHistory'), [el('p', { text: h.failure })], [[t('PageClose'), closePanel]]);
      var table = el('table');
      table.appendChild(el('tr', {}, ['HistoryVersion', 'HistoryMade', 'HistoryReplaced', 'HistoryCount', 'HistoryAgainstLive', 'PageRollback']
        .map(function (k) { return el('th', { scope: 'col', text: t(k) }); })));
      h.versions.forEach(function (v) {
        var against = '-';
        if (v.generation >= 0 && v.against) {
          var parts = [];
          if (v.against.added) parts.push(t('HistoryMore', v.against.added));
          if (v.against.removed) parts.push(t('HistoryFewer', v.against.removed));
          if (v.against.changed) parts.push(t('HistoryOtherTexts', v.against.changed));
          against = parts.length ? parts.join(texts.ListSeparator || ', ') : t('HistorySame');
        }
        var action = v.generation < 0 ? el('span', { text: '' }) : el('button', {
          type: 'button', text: t('PageRollback'), 'data-generation': v.generation,
          'aria-label': t('PageRollback') + ' ' + v.generation,
          onclick: function () { dropEdits(function () { previewRollback(v); }); }
        });
        table.appendChild(el('tr', {}, [
          el('td', { text: v.generation < 0 ? t('HistoryLive') : String(v.generation) }),
          el('td', { text: v.made }), el('td', { text: v.replaced || '-' }),
          el('td', { text: v.types === null ? t('HistoryErrors') : t('HistoryTypes', v.types) }),
          el('td', { text: against }), el('td', {}, [action])]));
      });
      panel(t('PageHistory'), [table].concat(h.problems.map(function (p) { return el('p', { text: p }); })),
        [[t('PageClose'), closePanel]]);
    }).catch(failed);
  }

  // What a rollback changes, before it is made; Cancel has the focus.
  function previewRollback(v) {
    var shown = v.changes ? [el('p', { text: t('PageRollbackPreview', v.generation) }), changeTable(v.changes)]
      : [el('p', { text: t('PageRollbackUnknown', v.generation) })];
    panel(t('PageRollback'), shown, [
      [t('PageCancel'), closePanel],
      [t('PageRollbackNow'), function () { rollback(v.generation); }, 'primary']]);
  }

  function rollback(generation) {
    return api('rollback', { generation: generation }).then(function (r) {
      if (r.busy) return panel(t('PageRollback'), [el('p', { text: t('PageBusy') })], [[t('PageClose'), closePanel]]);
      if (r.outcome === 'done' || r.outcome === 'nothing') {
        closePanel();
        takeLive(r.live, r.rows);
        return message([t('PageRolledBack', generation)].concat(r.notes, r.warnings).join('\n'));
      }
      panel(t('PageRollback'), (r.problems.length ? r.problems : [r.outcome]).map(function (p) { return el('p', { text: p }); }),
        [[t('PageClose'), closePanel]]);
    }).catch(failed);
  }

  // ---- Excel and files -------------------------------------------------------------------
  // Rows copied from Excel: tab-separated, number, English, Chinese. A
  // heading row (the columns' names, in either language) is skipped. A
  // number that is in the table has its names replaced; the others are
  // added, the first into the empty row pasted into, if it was one. What
  // was pasted is marked and shown.
  var headings = /^(defect number|number|type|code|缺陷编号|编号|english name|英文名称|en|chinese name|中文名称|cn)$/i;
  function pasted(text, into) {
    var lines = text.replace(/\r\n?/g, '\n').split('\n').filter(function (l) { return l.trim() !== ''; });
    var parsed = lines.map(function (l) { return l.split('\t'); }).filter(function (c) { return c.length >= 2; });
    if (parsed.length && parsed[0].every(function (c) { return c.trim() === '' || headings.test(c.trim()); })) parsed.shift();
    if (!parsed.length) return false;
    var empty = into && !into.type && !into.en && !into.cn ? into : null;
    var touched = [];
    change(function () {
      parsed.forEach(function (c) {
        var type = c[0].trim(), en = (c[1] || '').trim(), cn = (c[2] || '').trim();
        var found = rows.filter(function (r) { return r.type === type && r !== empty; })[0];
        if (found) { found.en = en; found.cn = cn; touched.push(found); return; }
        if (empty) { empty.type = type; empty.en = en; empty.cn = cn; touched.push(empty); empty = null; return; }
        var row = { id: nextId++, type: type, en: en, cn: cn };
        rows.push(row);
        touched.push(row);
      });
      // An empty row pasted into whose line went to a number already there.
      if (empty) rows = rows.filter(function (r) { return r !== empty; });
      touched.forEach(function (r) { keepShown[r.type] = true; });
    });
    showRow(touched[0]);
    return true;
  }

  // A block of one column pasted into a cell fills that cell and the ones
  // below it, in the order shown, as a spreadsheet does.
  function pastedDown(text, r, cell) {
    var lines = text.replace(/\r\n?/g, '\n').replace(/\n$/, '').split('\n');
    if (lines.length < 2) return false;
    var shown = Array.prototype.filter.call(document.querySelectorAll('#entries tbody tr'), function (tr) { return !tr.hidden; })
      .map(function (tr) { return byId(Number(tr.dataset.id)); });
    var at = shown.indexOf(r);
    if (at < 0) return false;
    change(function () {
      lines.forEach(function (v, k) {
        var row = shown[at + k];
        if (!row) { row = { id: nextId++, type: '', en: '', cn: '' }; rows.push(row); }
        row[cell] = v.trim();
        keepShown[row.type] = true;
      });
    });
    showRow(r);
    return true;
  }

  function showRow(r) {
    if (!r) return;
    var tr = document.querySelector('#entries tbody tr[data-id="' + r.id + '"]');
    if (tr) tr.scrollIntoView({ block: 'center' });
  }

  // Enter and the arrows up and down move to the same cell of the row shown
  // below or above.
  function moveFrom(input, step) {
    var cells = Array.prototype.filter.call(document.querySelectorAll('#entries tbody tr'), function (tr) { return !tr.hidden; })
      .map(function (tr) { return tr.querySelector('input[data-cell="' + input.dataset.cell + '"]'); });
    var next = cells[cells.indexOf(input) + step];
    if (next) { next.focus(); next.select(); }
  }

  // The next cell with a finding after the focused one, round to the first.
  function nextProblem() {
    var flagged = Array.prototype.slice.call(document.querySelectorAll('#entries tbody tr:not([hidden]) input.error, #entries tbody tr:not([hidden]) input.warning'));
    if (!flagged.length) { message(t('PageNoProblems')); return; }
    var at = flagged.indexOf(document.activeElement);
    var next = flagged[(at + 1) % flagged.length];
    next.focus();
    next.scrollIntoView({ block: 'center' });
  }

  function exported(separator, type, name) {
    // A text a spreadsheet would take for a formula (=, +, - or @ first, or a
    // tab or CR) gets an apostrophe before it, which Excel shows as text and
    // does not keep; whole numbers stay numbers.
    var guarded = function (v) { return /^[=+\-@\t\r]/.test(v) && !/^-?[0-9]+$/.test(v) ? "'" + v : v; };
    var quote = function (v) {
      v = guarded(v);
      return separator === ',' && /[",\n\r]/.test(v) ? '"' + v.replace(/"/g, '""') + '"' : v.replace(/[\t\r\n]/g, ' ');
    };
    var lines = [[t('PageColumnType'), t('PageColumnEn'), t('PageColumnCn')]].concat(rows.slice().sort(compare).map(function (r) {
      return [r.type, r.en, r.cn];
    })).map(function (c) { return c.map(quote).join(separator); });
    // A byte-order mark, so that Excel reads the Chinese names as UTF-8.
    var blob = new Blob(['\ufeff' + lines.join('\r\n') + '\r\n'], { type: type });
    var a = el('a', { href: URL.createObjectURL(blob), download: name });
    document.body.appendChild(a);
    a.click();
    setTimeout(function () { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
  }

  // ---- the line of PCs ---------------------------------------------------------------------
  // One run at a time on the program's side; this page asks how far it is
  // and shows each PC as it answers.
  var linePcs = [], lastRun = '', lineRunning = false;  // a run of the line is out: its buttons stay off
  var reachTexts = { reached: 'LineReached', 'no-file': 'LineNoFile', 'out-of-reach': 'LineUnreachable' };
  var outcomeTexts = { pending: 'LinePending', switched: 'LineSwitched', unchanged: 'LineUnchanged', changed: 'LineChanged',
    unknown: 'LineUnknown', skipped: 'LineSkipped', 'left-alone': 'LineLeft', missing: 'LineMissing' };

  function lineLoaded(l) {
    $('tabs').hidden = false;
    $('line-file').textContent = l.file;
    linePcs = l.pcs.map(function (p) { return { name: p[0], path: p[1] }; });
    lineRows(linePcs.map(function (p) { return { name: p.name, path: p.path }; }));
    if (l.problems.length) $('line-status').textContent = l.problems.join('\n');
  }

  function showTab(line) {
    $('table-view').hidden = line;
    $('line-view').hidden = !line;
    $('tab-table').setAttribute('aria-selected', String(!line));
    $('tab-line').setAttribute('aria-selected', String(line));
    if (line && !lineRunning) lineStart('status');
  }

  function lineRows(pcs) {
    var body = document.querySelector('#line-pcs tbody');
    body.textContent = '';
    pcs.forEach(function (p) {
      var state = p.outcome ? t(outcomeTexts[p.outcome] || p.outcome) : p.state ? t(reachTexts[p.state] || p.state) : t('PageChecking');
      var version = p.outcome ? (p.before === p.after ? p.after : p.before + ' → ' + p.after) : p.version || '-';
      var notes = (p.said || []).concat(p.problem ? [p.problem] : []).join('; ');
      body.appendChild(el('tr', { 'data-pc': p.name, class: p.outcome || p.state || 'waiting' }, [
        el('th', { scope: 'row', text: p.name, title: p.path }), el('td', { class: 'state', text: state }),
        el('td', { text: version }), el('td', { text: p.entries === undefined ? '-' : String(p.entries) }),
        el('td', { text: notes })]));
    });
  }

  function lineBusy(on) {
    lineRunning = on;
    ['line-check', 'line-deploy', 'line-retry', 'line-rollback'].forEach(function (id) { if (on) $(id).disabled = true; });
    if (!on) {
      $('line-check').disabled = false;
      $('line-deploy').disabled = $('deploy').disabled;
    }
  }

  function lineStart(action, extra) {
    var body = extra || {};
    body.action = action;
    lineBusy(true);
    $('line-status').textContent = t('PageLineRunning', linePcs.length);
    return api('line/start', body).then(function (r) {
      if (r.busy) { lineBusy(false); return message(t('PageBusy')); }
      poll();
    }).catch(function (e) { lineBusy(false); failed(e); });
  }

  function poll() {
    return api('line/progress').then(function (p) {
      if (p.pcs.length) lineRows(p.pcs);
      if (p.running) { setTimeout(poll, 250); return; }
      lineBusy(false);
      lineFinished(p);
    }).catch(function (e) { lineBusy(false); failed(e); });
  }

  function lineFinished(p) {
    if (p.action === 'status') {
      var versions = {}, out = false;
      p.pcs.forEach(function (x) { if (x.state === 'out-of-reach') out = true; else versions[x.hash || ''] = true; });
      var n = Object.keys(versions).length;
      $('line-status').textContent = out ? t('PageLineUnreachable') : n > 1 ? t('PageLineVersions', n) : t('PageLineOneVersion');
      return;
    }
    $('line-status').textContent = '';
    if (p.outcome === 'refused') return panel(t('PageLineDeploy'), p.problems.map(function (x) { return el('p', { text: x }); }), [[t('PageClose'), closePanel]]);
    if (p.outcome === 'nothing') return message(t('PageNothingToDeploy'));
    if (p.action === 'review') return lineReview(p);
    lastRun = p.run;
    $('line-rollback').disabled = !lastRun;
    $('line-retry').disabled = !p.pcs.some(function (x) { return x.outcome !== 'switched'; });
    if (p.action === 'rollback') return message(t('PageLineRolledBack', p.run));
    message(p.outcome === 'done' ? t('PageLineDone', p.run) : t('PageLinePartly', p.run), p.outcome !== 'done');
  }

  // What the survey found: the consents over the line, each box its own,
  // and Deploy now only once every one is ticked.
  function lineReview(p) {
    var nodes = [], boxes = [];
    if (p.outcome === 'ready') nodes.push(el('p', { text: t('PageLineReady', p.pcs.length) }));
    if (p.consents.length) {
      nodes.push(el('p', { text: t('PageConsentsNeeded') }));
      p.consents.forEach(function (c) {
        var box = el('input', { type: 'checkbox', 'data-consent': c.consent });
        boxes.push(box);
        nodes.push(el('label', { class: 'consent' }, [box, document.createTextNode(' ' + t(consentTexts[c.consent] || c.consent))]));
        c.removed.forEach(function (x) { nodes.push(el('p', { text: t('LineWouldLose', x[3], x[0], x[1] + ' / ' + x[2]) })); });
      });
    }
    panel(t('PageLineDeploy'), nodes, [
      [t('PageCancel'), closePanel],
      [t('PageConfirmDeploy'), function () {
        var given = {};
        boxes.forEach(function (b) { if (b.checked) given[b.dataset.consent] = true; });
        closePanel();
        lineStart('deploy', { rows: sent(), consents: given });
      }, 'primary']]);
    var confirm = $('panel-buttons').querySelector('button.primary');
    var allGiven = function () { confirm.disabled = !boxes.every(function (b) { return b.checked; }); };
    boxes.forEach(function (b) { b.addEventListener('change', allGiven); });
    allGiven();
  }

  function failed(e) {
    if (ended) return;
    message(t('PageFailed', e && e.message ? e.message : String(e)), true);
  }

  // ---- wiring --------------------------------------------------------------------------
  document.addEventListener('DOMContentLoaded', function () {
    $('add').addEventListener('click', function () {
      var id = nextId++;
      change(function () { rows.push({ id: id, type: '', en: '', cn: '' }); keepShown[''] = true; });
      var input = document.querySelector('input[data-row="' + id + '"][data-cell="type"]');
      if (input) input.focus();
    });
    $('undo').addEventListener('click', function () { restore(undoStack, redoStack); });
    $('redo').addEventListener('click', function () { restore(redoStack, undoStack); });
    $('deploy').addEventListener('click', function () { deployStep(null); });
    $('history').addEventListener('click', showHistory);
    $('mend').addEventListener('click', function () { if (broken) showBroken(); });
    $('tab-table').addEventListener('click', function () { showTab(false); });
    $('tab-line').addEventListener('click', function () { showTab(true); });
    $('line-check').addEventListener('click', function () { lineStart('status'); });
    $('line-deploy').addEventListener('click', function () { lineStart('review', { rows: sent() }); });
    $('line-retry').addEventListener('click', function () { lineStart('review', { rows: sent() }); });
    $('line-rollback').addEventListener('click', function () {
      panel(t('PageLineRollback'), [el('p', { text: t('PageLineRollbackAsk', lastRun) })], [
        [t('PageCancel'), closePanel],
        [t('PageRollbackNow'), function () { closePanel(); lineStart('rollback', { run: lastRun }); }, 'primary']]);
    });
    $('csv').addEventListener('click', function () { exported(',', 'text/csv', 'defect_names.csv'); });
    $('tsv').addEventListener('click', function () { exported('\t', 'text/tab-separated-values', 'defect_names.tsv'); });
    $('search').addEventListener('input', function () { keepShown = {}; filter(); });
    document.querySelectorAll('button.sort').forEach(function (b) {
      b.addEventListener('click', function () {
        var c = Number(b.dataset.sort);
        sortAscending = c === sortColumn ? !sortAscending : true;
        sortColumn = c;
        render();
      });
    });
    document.addEventListener('paste', function (e) {
      var text = (e.clipboardData || window.clipboardData).getData('text');
      var target = e.target && e.target.dataset && e.target.dataset.row ? e.target : null;
      var row = target ? byId(Number(target.dataset.row)) : null;
      if (text.indexOf('\t') >= 0 ? pasted(text, row) : row && pastedDown(text, row, target.dataset.cell)) e.preventDefault();
    });
    $('problems').addEventListener('change', function () { problemsOnly = $('problems').checked; filter(); });
    $('next-problem').addEventListener('click', nextProblem);
    document.addEventListener('keydown', function (e) {
      var cellInput = e.target && e.target.dataset && e.target.dataset.row;
      if (e.key === 'Escape' && !$('panel').hidden) { e.preventDefault(); closePanel(); return; }
      if (cellInput && !e.ctrlKey && !e.altKey && !e.metaKey) {
        if (e.key === 'Enter' || e.key === 'ArrowDown') { e.preventDefault(); moveFrom(e.target, e.shiftKey && e.key === 'Enter' ? -1 : 1); }
        if (e.key === 'ArrowUp') { e.preventDefault(); moveFrom(e.target, -1); }
        return;
      }
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      var key = e.key.toLowerCase();
      if (key === 'z' && !e.shiftKey) { e.preventDefault(); restore(undoStack, redoStack); }
      if (key === 'y' || (key === 'z' && e.shiftKey)) { e.preventDefault(); restore(redoStack, undoStack); }
      // Ctrl+S: the review, as a save would be (never a deploy without it).
      if (key === 's') { e.preventDefault(); if (!$('deploy').disabled) deployStep(null); }
    });
    // Even once the program has ended: the edits are on this page alone.
    window.addEventListener('beforeunload', function (e) {
      if (dirty()) { e.preventDefault(); e.returnValue = t('PageLeave'); return e.returnValue; }
    });
    load().catch(failed);
    // One missed answer is a busy moment, not the end: the page says the
    // program has ended after three in a row (15 s).
    setInterval(function () {
      api('alive').then(function () {
        if (ended) { ended = false; message(''); }
        missedBeats = 0;
      }, function () {
        if (++missedBeats >= 3) { ended = true; message(t('PageGone'), true); }
      });
    }, 5000);
  });
}());
