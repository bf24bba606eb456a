// The report page: reads the run's data from the page itself and draws the
// sites table, the tree, the pair map, the structure and the provenance, all
// linked by the selected site.  Tables are read by their column names.
(function () {
  'use strict';
  var started = performance.now();
  var data = JSON.parse(document.getElementById('talwick-data').textContent);
  var SVG = 'http://www.w3.org/2000/svg';
  // Viridis at 0, 1/4, 1/2, 3/4 and 1, as the structure scripts colour rates.
  var RAMP = ['#440154', '#3b528b', '#21918c', '#5ec962', '#fde725'];
  var NO_SITE = '#c8c8c8';
  // talwick-colour's classes of lc - lnc and their colours.
  var CHANGE_COLOURS = {
    0: '#2d004b', 1: '#542788', 2: '#8073ac', 3: '#b2abd2', 4: '#bababa', 6: '#bababa',
    9: '#fdb863', 12: '#f59e3c', 15: '#e08214', 18: '#c96a0e', 21: '#b35806', 24: '#994a07',
    20: '#7f3b08'
  };
  var timings = {};
  function mark(name) { timings[name] = Math.round(performance.now() - started); }
  var state = { timings: timings, site: null, selection3d: { site: null, residue: null, atoms: 0 }, viewerAtoms: null };
  window.talwickReport = state;

  function $(id) { return document.getElementById(id); }
  function el(tag, attrs, text) {
    var node = document.createElement(tag);
    for (var k in attrs || {}) node.setAttribute(k, attrs[k]);
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function svgEl(tag, attrs) {
    var node = document.createElementNS(SVG, tag);
    for (var k in attrs || {}) node.setAttribute(k, attrs[k]);
    return node;
  }
  function missing(part, text) {
    var p = document.querySelector('#' + part + ' .missing');
    p.textContent = text;
    p.hidden = false;
  }
  function parseTsv(text) {
    var lines = text.split('\n');
    var first = 0;  // lines before the header row that begin with '#' are notes
    while (first < lines.length - 1 && lines[first].charAt(0) === '#') first++;
    var header = lines[first].replace(/\r$/, '').split('\t');
    var rows = [];
    for (var i = first + 1; i < lines.length; i++) {
      var line = lines[i].replace(/\r$/, '');
      if (line === '') continue;
      var fields = line.split('\t');
      var row = {};
      for (var c = 0; c < header.length; c++) row[header[c]] = fields[c];
      rows.push(row);
    }
    return { header: header, rows: rows };
  }
  function num(text) {
    if (text === undefined || text === null || text === 'NA' || text === '') return NaN;
    return Number(text);
  }
  // A number as shown: four significant digits; the TSV's own text otherwise.
  function show(text) {
    var v = num(text);
    if (!isFinite(v)) return text === undefined ? '' : text;
    return String(Number(v.toPrecision(4)));
  }

  // ---- the data ----
  var sites = data.sites !== null ? parseTsv(data.sites).rows : [];
  var siteRow = {};
  sites.forEach(function (r) { siteRow[r.site] = r; });
  var classes = {};  // site -> [class-1 residues, class-2 residues]
  if (data.siteParameters !== null) {
    data.siteParameters.split('\n').forEach(function (line) {
      var w = line.trim().split(/\s+/);
      if (w.length >= 6) classes[w[0]] = [w[4], w[5]];
    });
  }
  var residueOfSite = {};  // site -> {key, label}
  var siteOfResidue = {};  // "A:58" or "A:10A" -> site
  if (data.residueMap !== null) {
    parseTsv(data.residueMap).rows.forEach(function (r) {
      if (r.residue_number === undefined || r.residue_number === 'NA') return;
      var icode = r.insertion_code === '-' || r.insertion_code === undefined ? '' : r.insertion_code;
      var key = r.chain + ':' + r.residue_number + icode;
      residueOfSite[r.column] = { key: key, label: key + ' ' + (r.residue_name || '') };
      siteOfResidue[key] = r.column;
    });
  }
  var pairs = data.pairs !== null ? parseTsv(data.pairs).rows : [];
  // The q shown and ranked by: q, from the scan's null replicates; or, when
  // the scan had none (q NA throughout), q_chi2, from the chi-square p.
  var qKey = 'q';
  if (!pairs.some(function (p) { return isFinite(num(p.q)); }) &&
      pairs.some(function (p) { return isFinite(num(p.q_chi2)); })) {
    qKey = 'q_chi2';
  }
  var qNote = qKey === 'q' ? '' : ' The scan had no null replicates (talwick-pairs --null R), so q is ' +
    'q_chi2, from the chi-square p: liberal where fits end at a bound.';
  state.qKey = qKey;
  // The rate ramp: five equal steps between the lowest and highest fitted rate.
  var fittedRates = sites.filter(function (r) { return r.fitted === 'yes'; })
    .map(function (r) { return num(r.rate); }).filter(isFinite);
  var rateLow = fittedRates.length ? Math.min.apply(null, fittedRates) : 0;
  var rateHigh = fittedRates.length ? Math.max.apply(null, fittedRates) : 1;
  function rateColour(site) {
    var r = siteRow[site];
    if (!r || r.fitted !== 'yes') return NO_SITE;
    var v = num(r.rate);
    if (!isFinite(v)) return NO_SITE;
    if (rateHigh <= rateLow) return RAMP[2];
    var k = Math.floor((v - rateLow) / (rateHigh - rateLow) * RAMP.length);
    return RAMP[Math.max(0, Math.min(RAMP.length - 1, k))];
  }
  function rateLegend(target) {
    var box = $(target);
    var step = (rateHigh - rateLow) / RAMP.length;
    RAMP.forEach(function (colour, k) {
      var s = el('span');
      s.appendChild(el('span', { class: 'swatch', style: 'background:' + colour }));
      s.appendChild(document.createTextNode('rate ' + show(String(rateLow + k * step)) + ' to ' +
        show(String(rateLow + (k + 1) * step))));
      box.appendChild(s);
    });
    var g = el('span');
    g.appendChild(el('span', { class: 'swatch', style: 'background:' + NO_SITE }));
    g.appendChild(document.createTextNode('no fitted site'));
    box.appendChild(g);
  }

  mark('data');
  // ---- the summary and provenance ----
  $('summary').textContent = 'Talwick ' + data.version + ': ' + sites.length + ' sites, ' +
    pairs.length + ' pairs' + (data.structure ? ', structure ' + data.structure.file + ' chain ' +
    data.structure.chain : '') + '. Select a site in the table to see it in every part.';
  (function provenance() {
    var box = $('provenance');
    box.appendChild(el('p', {}, 'Talwick version ' + data.version + '. The page was written by:'));
    box.appendChild(el('pre', { id: 'command-line' }, data.command));
    box.appendChild(el('p', {}, 'Files read, with their SHA-256:'));
    var table = el('table', { id: 'digests' });
    var head = el('tr');
    ['file', 'bytes', 'SHA-256'].forEach(function (h) { head.appendChild(el('th', {}, h)); });
    table.appendChild(head);
    data.files.forEach(function (f) {
      var tr = el('tr');
      tr.appendChild(el('td', {}, f.name));
      tr.appendChild(el('td', {}, String(f.bytes)));
      tr.appendChild(el('td', {}, f.sha256));
      table.appendChild(tr);
    });
    box.appendChild(table);
    if (data.viewer && data.structure) {
      var details = el('details');
      details.appendChild(el('summary', {}, 'The 3D viewer, 3Dmol.js, and its licence'));
      details.appendChild(el('pre', {}, data.viewerLicence));
      box.appendChild(details);
    }
  })();

  // ---- the sites table ----
  var columns = [
    { key: 'site', title: 'site', value: function (r) { return r.site; } },
    { key: 'residue', title: 'residue', text: true,
      value: function (r) { return residueOfSite[r.site] ? residueOfSite[r.site].label : ''; } },
    { key: 'rate', title: 'rate', value: function (r) { return r.rate; }, swatch: true },
    { key: 'rate_lo', title: 'rate low', value: function (r) { return r.rate_lo; } },
    { key: 'rate_hi', title: 'rate high', value: function (r) { return r.rate_hi; } },
    { key: 'class1_freq', title: 'class-1 freq', value: function (r) { return r.class1_freq; } },
    { key: 'class2_freq', title: 'class-2 freq', value: function (r) { return r.class2_freq; } },
    { key: 'classes', title: 'class 1 | class 2', text: true,
      value: function (r) { return classes[r.site] ? classes[r.site][0] + ' | ' + classes[r.site][1] : ''; } },
    { key: 'n_with_residue', title: 'sequences', value: function (r) { return r.n_with_residue; } },
    { key: 'fit', title: 'fit', text: true,
      value: function (r) {
        if (r.fitted !== 'yes') return 'not fitted';
        return r.at_bound && r.at_bound !== 'no' && r.at_bound !== 'NA' ? 'at bound: ' + r.at_bound : 'fitted';
      } }
  ];
  var rowOf = {};
  var sortKey = null;
  var sortDown = false;
  if (data.sites === null) {
    missing('sites-part', 'This folder has no SiteL.tsv: run talwick-fit here to fit the sites.');
  } else {
    var headRow = el('tr');
    columns.forEach(function (c) {
      var th = el('th', { 'data-col': c.key }, c.title);
      th.addEventListener('click', function () { sortBy(c.key); });
      headRow.appendChild(th);
    });
    document.querySelector('#sites thead').appendChild(headRow);
    var body = document.querySelector('#sites tbody');
    sites.forEach(function (r) {
      var tr = el('tr', { 'data-site': r.site });
      columns.forEach(function (c) {
        var raw = c.value(r);
        var td = el('td', { 'data-col': c.key, 'data-v': raw === undefined ? '' : raw });
        if (c.text) td.className = 'text';
        if (c.swatch) td.appendChild(el('span', { class: 'swatch', style: 'background:' + rateColour(r.site) }));
        td.appendChild(document.createTextNode(c.text ? raw : show(raw)));
        if (!c.text && raw !== undefined) td.title = raw;
        if (c.key === 'fit') td.className += r.fitted !== 'yes' ? ' flag-no' : (raw === 'fitted' ? '' : ' flag-bound');
        tr.appendChild(td);
      });
      tr.addEventListener('click', function () { select(r.site); });
      rowOf[r.site] = tr;
      body.appendChild(tr);
    });
    $('site-filter').addEventListener('input', filterRows);
    $('fit-filter').addEventListener('change', filterRows);
    filterRows();
  }
  function sortBy(key) {
    sortDown = sortKey === key ? !sortDown : false;
    sortKey = key;
    var column = columns.filter(function (c) { return c.key === key; })[0];
    var ordered = sites.slice().sort(function (a, b) {
      var x = column.value(a), y = column.value(b);
      var nx = num(x), ny = num(y);
      var d;
      if (!column.text && (isFinite(nx) || isFinite(ny))) {
        d = !isFinite(nx) ? 1 : !isFinite(ny) ? -1 : nx - ny;
      } else {
        d = String(x).localeCompare(String(y));
      }
      return sortDown ? -d : d;
    });
    var body = document.querySelector('#sites tbody');
    ordered.forEach(function (r) { body.appendChild(rowOf[r.site]); });
    document.querySelectorAll('#sites th').forEach(function (th) {
      th.className = th.getAttribute('data-col') === key ? (sortDown ? 'sorted-down' : 'sorted-up') : '';
    });
  }
  function filterRows() {
    var words = $('site-filter').value.trim().toUpperCase();
    var fit = $('fit-filter').value;
    var shown = 0;
    sites.forEach(function (r) {
      var text = (r.site + ' ' + (residueOfSite[r.site] ? residueOfSite[r.site].label : '') + ' ' +
        (classes[r.site] ? classes[r.site].join(' ') : '')).toUpperCase();
      var bound = r.fitted === 'yes' && r.at_bound && r.at_bound !== 'no' && r.at_bound !== 'NA';
      var ok = (words === '' || text.indexOf(words) >= 0) &&
        (fit === '' || (fit === 'bound' ? bound : r.fitted === fit));
      rowOf[r.site].hidden = !ok;
      if (ok) shown++;
    });
    $('site-count').textContent = shown + ' of ' + sites.length + ' sites shown';
  }

  mark('table');
  // ---- the tree ----
  var tree = data.tree;
  var treeDrawing = null;
  if (tree === null) {
    missing('tree-part', data.treeMissing);
  } else {
    treeDrawing = drawTree();
    var legend = $('tree-legend');
    [[0, 'no change much more likely'], [3, 'no change more likely'], [6, 'within 1.11'],
     [9, 'a change more likely'], [24, 'a change much more likely']].forEach(function (c) {
      var s = el('span');
      s.appendChild(el('span', { class: 'swatch', style: 'background:' + CHANGE_COLOURS[c[0]] }));
      s.appendChild(document.createTextNode(c[1]));
      legend.appendChild(s);
    });
  }
  function drawTree() {
    var nodes = tree.nodes;
    var children = nodes.map(function () { return []; });
    nodes.forEach(function (n, k) { if (n[0] >= 0) children[n[0]].push(k); });
    var x = new Array(nodes.length), y = new Array(nodes.length);
    var tips = 0;
    var deepest = 0;
    (function place(k, at) {
      x[k] = at;
      deepest = Math.max(deepest, at);
      if (children[k].length === 0) { y[k] = tips++; return; }
      children[k].forEach(function (c) { place(c, at + (nodes[c][1] || 0)); });
      var ys = children[k].map(function (c) { return y[c]; });
      y[k] = (Math.min.apply(null, ys) + Math.max.apply(null, ys)) / 2;
    })(0, 0);
    var width = 620, plot = 360, row = 15, top = 12;
    var scale = deepest > 0 ? plot / deepest : 1;
    var svg = svgEl('svg', { width: width, height: top * 2 + tips * row, id: 'tree-svg' });
    var branches = [], labels = [];
    nodes.forEach(function (n, k) {
      var px = 10 + x[k] * scale, py = top + y[k] * row;
      if (n[0] >= 0) {
        var p = n[0];
        var path = svgEl('path', {
          d: 'M' + (10 + x[p] * scale) + ',' + (top + y[p] * row) + 'V' + py + 'H' + px,
          fill: 'none', stroke: '#888', 'stroke-width': 2.5, 'data-node': k
        });
        path.appendChild(svgEl('title'));
        svg.appendChild(path);
        branches[k] = path;
      }
      if (n[3] !== '') {
        var t = svgEl('text', { x: px + 4, y: py + 3.5, 'data-node': k });
        t.textContent = n[3];
        svg.appendChild(t);
        labels[k] = t;
      }
    });
    $('tree').appendChild(svg);
    return { branches: branches, labels: labels };
  }
  function showTree(site) {
    if (treeDrawing === null) return;
    var k = tree.sites.indexOf(Number(site));
    var nodes = tree.nodes;
    nodes.forEach(function (n, i) {
      var b = treeDrawing.branches[i];
      if (b) {
        var colour = k >= 0 ? CHANGE_COLOURS[tree.colours[k][i]] || '#888' : '#888';
        b.setAttribute('stroke', colour);
        b.setAttribute('data-change', k >= 0 && tree.changes[k][i] !== null ? String(tree.changes[k][i]) : '');
        b.firstChild.textContent = (n[3] || '#' + n[2]) + ': length ' + n[1] +
          (k >= 0 && tree.changes[k][i] !== null ? ', lc - lnc ' + show(String(tree.changes[k][i])) : '');
      }
      var t = treeDrawing.labels[i];
      if (t) {
        var letter = site !== null && n[4] ? n[4].charAt(Number(site)) : '';
        t.textContent = n[3] + (letter ? '  ' + letter : '');
        t.setAttribute('data-residue', letter);
      }
    });
    var caption = site === null ? 'Select a site to colour the branches by lc - lnc, the log-likelihood of a change on the branch minus that of none.' :
      k < 0 ? 'Site ' + site + ' has no changes on the tree (not a site of the mask in use, or its likelihood is 0).' :
      'Site ' + site + ': each branch coloured by lc - lnc as talwick-colour colours it; tips with their residue.';
    if (k >= 0 && data.branchChanges !== null && Number(site) === data.branchTableSite) {
      caption += ' These are the values of branch_changes.tsv.';
    }
    $('tree-caption').textContent = caption;
    $('tree').setAttribute('data-site', site === null ? '' : site);
  }
  if (data.branchChanges !== null && data.branchTableSite < 0 && tree !== null) {
    $('tree-caption').textContent = 'branch_changes.tsv agrees with no site on this tree.';
  }

  mark('tree');
  // ---- the pair map ----
  var pairDrawing = null;
  if (data.pairs === null) {
    missing('pairs-part', 'This folder has no corrs.tsv: run talwick-pairs PDBFILE CHAIN PAIRMODE here ' +
      '(or talwick-pairs - - PAIRMODE without a structure) to scan the pairs.');
  } else {
    pairDrawing = drawPairs();
    $('pair-value').addEventListener('change', function () { colourPairs(); });
    $('pair-value').options[1].textContent = qKey + ' (as \u2212log10 ' + qKey + ')';
  }
  function drawPairs() {
    var order = sites.map(function (r) { return r.site; });
    var place = {};
    order.forEach(function (s, k) { place[s] = k; });
    pairs.forEach(function (p) {
      [p.site_i, p.site_j].forEach(function (s) {
        if (place[s] === undefined) { place[s] = order.length; order.push(s); }
      });
    });
    var n = order.length;
    var cell = Math.max(6, Math.min(14, Math.floor(900 / Math.max(1, n))));
    var margin = 56;
    var size = margin + n * cell + 4;
    var svg = svgEl('svg', { width: size, height: size, id: 'pair-svg' });
    var labelEvery = Math.max(1, Math.ceil(11 / cell));
    order.forEach(function (s, k) {
      if (k % labelEvery !== 0) return;
      var name = residueOfSite[s] ? residueOfSite[s].key : 'site ' + s;
      var t = svgEl('text', { x: margin - 3, y: margin + k * cell + cell / 2 + 3, 'text-anchor': 'end' });
      t.textContent = name;
      svg.appendChild(t);
      var u = svgEl('text', { transform: 'translate(' + (margin + k * cell + cell / 2 + 3) + ',' + (margin - 3) + ') rotate(-90)' });
      u.textContent = name;
      svg.appendChild(u);
    });
    svg.appendChild(svgEl('rect', { x: margin, y: margin, width: n * cell, height: n * cell, fill: 'none', stroke: '#ccc' }));
    var cells = [];
    pairs.forEach(function (p) {
      var i = place[p.site_i], j = place[p.site_j];
      [[j, i], [i, j]].forEach(function (at, half) {
        var r = svgEl('rect', {
          x: margin + at[0] * cell, y: margin + at[1] * cell, width: cell, height: cell,
          'data-i': p.site_i, 'data-j': p.site_j, 'data-half': half
        });
        var d = num(p.distance);
        if (isFinite(d) && d < 8) r.setAttribute('class', 'contact');
        r.appendChild(svgEl('title'));
        r.addEventListener('click', function () { select(p.site_i); });
        svg.appendChild(r);
        cells.push({ rect: r, pair: p });
        var q = num(p[qKey]);
        if (half === 0 && isFinite(q) && q < 0.05) {
          svg.appendChild(svgEl('circle', {
            cx: margin + at[0] * cell + cell / 2, cy: margin + at[1] * cell + cell / 2,
            r: Math.max(1.5, cell / 5), fill: '#fff', stroke: '#000', 'stroke-width': 0.8,
            class: 'significant', 'pointer-events': 'none'
          }));
        }
      });
    });
    var bandRow = svgEl('rect', { class: 'band', x: margin, width: n * cell, height: cell, visibility: 'hidden' });
    var bandColumn = svgEl('rect', { class: 'band', y: margin, width: cell, height: n * cell, visibility: 'hidden' });
    svg.appendChild(bandRow);
    svg.appendChild(bandColumn);
    $('pairmap').appendChild(svg);
    var significant = pairs.filter(function (p) { return num(p[qKey]) < 0.05; }).length;
    var contacts = pairs.filter(function (p) { return num(p.distance) < 8; }).length;
    $('pair-caption').textContent = pairs.length + ' pairs of corrs.tsv, each drawn on both sides of the diagonal; ' +
      significant + ' with ' + qKey + ' < 0.05 (circles); ' + contacts + ' in contact (alpha carbons closer than 8 A, outlined)' +
      (data.structure ? '' : ' by corrs.tsv\'s distances') + '; grey: not fitted.' + qNote;
    return { cells: cells, place: place, cell: cell, margin: margin, bandRow: bandRow, bandColumn: bandColumn };
  }
  function pairValue(p, which) {
    if (which === 'q') {
      var q = num(p[qKey]);
      return isFinite(q) ? -Math.log10(Math.max(q, 1e-300)) : NaN;
    }
    return num(p.lr);
  }
  function colourPairs() {
    var which = $('pair-value').value;
    var values = pairDrawing.cells.map(function (c) { return pairValue(c.pair, which); }).filter(isFinite);
    var high = values.length ? Math.max.apply(null, values) : 1;
    if (!(high > 0)) high = 1;
    pairDrawing.cells.forEach(function (c) {
      var v = pairValue(c.pair, which);
      var fill = '#e4e4e4';
      if (isFinite(v)) {
        var k = Math.min(RAMP.length - 1, Math.max(0, Math.floor(v / high * RAMP.length)));
        fill = RAMP[k];
      }
      c.rect.setAttribute('fill', fill);
      c.rect.setAttribute('data-v', which === 'q' ? c.pair[qKey] : c.pair.lr);
      var a = residueOfSite[c.pair.site_i], b = residueOfSite[c.pair.site_j];
      c.rect.firstChild.textContent = 'sites ' + c.pair.site_i + (a ? ' (' + a.label + ')' : '') + ' and ' +
        c.pair.site_j + (b ? ' (' + b.label + ')' : '') + ': lr ' + show(c.pair.lr) + ', ' + qKey + ' ' + show(c.pair[qKey]) +
        ', distance ' + show(c.pair.distance) + ', fit ' + c.pair.fit;
    });
    var legend = $('pair-legend');
    legend.textContent = '';
    var step = high / RAMP.length;
    RAMP.forEach(function (colour, k) {
      var s = el('span');
      s.appendChild(el('span', { class: 'swatch', style: 'background:' + colour }));
      s.appendChild(document.createTextNode((which === 'q' ? '-log10 ' + qKey + ' ' : 'lr ') + show(String(k * step)) + ' to ' + show(String((k + 1) * step))));
      legend.appendChild(s);
    });
    var g = el('span');
    g.appendChild(el('span', { class: 'swatch', style: 'background:#e4e4e4' }));
    g.appendChild(document.createTextNode('not fitted (NA)'));
    legend.appendChild(g);
  }
  if (pairDrawing !== null) colourPairs();
  function showPairs(site) {
    if (pairDrawing === null) return;
    var k = site === null ? undefined : pairDrawing.place[site];
    var visible = k === undefined ? 'hidden' : 'visible';
    pairDrawing.bandRow.setAttribute('visibility', visible);
    pairDrawing.bandColumn.setAttribute('visibility', visible);
    if (k !== undefined) {
      pairDrawing.bandRow.setAttribute('y', pairDrawing.margin + k * pairDrawing.cell);
      pairDrawing.bandColumn.setAttribute('x', pairDrawing.margin + k * pairDrawing.cell);
    }
    $('pairmap').setAttribute('data-site', k === undefined ? '' : site);
  }

  mark('pairs');
  // ---- the structure ----
  var viewer = null, model = null, selectionShape = null, alphaCarbons = null;
  function atomKey(a) { return a.chain + ':' + a.resi + (a.icode && a.icode !== ' ' ? a.icode : ''); }
  // The 3D viewer is started once the table, the tree and the pair map are on
  // the screen: building the chain's cartoon takes longer than all of them.
  function startStructure() {
    if (data.structure === null) {
      missing('structure-part', data.structureMissing);
    } else if (!data.viewer || typeof $3Dmol === 'undefined') {
      missing('structure-part', 'This talwick-report was built without its 3D viewer: npm could not fetch ' +
        '3Dmol.js when the build was configured. Configure the build again with npm and the network ' +
        '(cmake -S . -B build), rebuild and run talwick-report again.');
    } else {
      try {
        viewer = $3Dmol.createViewer($('viewer'), {
          backgroundColor: 'white', antialias: false, cartoonQuality: 4 });
      } catch (e) {
        viewer = null;
      }
      if (!viewer) {
        missing('structure-part', 'This browser gives the page no WebGL, which the 3D viewer needs.');
      } else {
        mark('viewer');
        model = viewer.addModel(data.structure.pdb, 'pdb', { keepH: true });
        mark('model');
        state.viewerAtoms = model.selectedAtoms({ chain: data.structure.chain }).length;
        drawTopPairs();
        mark('pairLines');
        colourStructure();
        styleStructure(state.site, false);
        viewer.zoomTo();
        viewer.render();
        mark('render');
        rateLegend('rate-legend');
        var mapped = Object.keys(siteOfResidue).filter(function (k) { return siteRow[siteOfResidue[k]]; }).length;
        $('structure-caption').textContent = data.structure.file + ', chain ' + data.structure.chain + ': ' +
          state.viewerAtoms + ' atoms; ' + (data.residueMap === null ?
          'no residue_map.tsv, so no residue is tied to a site (run talwick-structure PDBFILE CHAIN here).' :
          mapped + ' residues with a site, coloured by rate; the others grey.') +
          (pairs.length ? ' Dashed lines: the 20 strongest pairs (by ' + qKey + ', then lr).' : '');
      }
    }
    state.structureMs = performance.now() - started;
  }
  // The chain's colours are set once; a selected residue is shown by spheres
  // on its atoms, a shape of its own, so that selecting never rebuilds the
  // chain's cartoon.
  function colourStructure() {
    viewer.setStyle({}, { cartoon: { colorfunc: function (a) {
      var s = siteOfResidue[atomKey(a)];
      return s === undefined ? NO_SITE : rateColour(s);
    } } });
  }
  function styleStructure(site, draw) {
    var chosen = site !== null && residueOfSite[site] ? residueOfSite[site].key : null;
    if (selectionShape !== null) viewer.removeShape(selectionShape);
    selectionShape = null;
    var atoms = 0;
    if (chosen !== null) {
      selectionShape = viewer.addShape({ color: '#e7298a' });
      model.selectedAtoms({ predicate: function (a) { return atomKey(a) === chosen; } }).forEach(function (a) {
        selectionShape.addSphere({ center: { x: a.x, y: a.y, z: a.z }, radius: 0.7, color: '#e7298a' });
        atoms++;
      });
    }
    state.selection3d = { site: site, residue: chosen, atoms: atoms };
    $('viewer').setAttribute('data-residue', chosen === null ? '' : chosen);
    if (draw) viewer.render();
  }
  function drawTopPairs() {
    var ranked = pairs.filter(function (p) { return isFinite(num(p.lr)); }).sort(function (a, b) {
      var qa = num(a[qKey]), qb = num(b[qKey]);
      if (isFinite(qa) && isFinite(qb) && qa !== qb) return qa - qb;
      if (isFinite(qa) !== isFinite(qb)) return isFinite(qa) ? -1 : 1;
      return num(b.lr) - num(a.lr);
    });
    var drawn = 0;
    state.pairLineSites = [];
    for (var k = 0; k < ranked.length && drawn < 20; k++) {
      var a = alphaCarbon(ranked[k].residue_i), b = alphaCarbon(ranked[k].residue_j);
      if (!a || !b) continue;
      viewer.addCylinder({ start: { x: a.x, y: a.y, z: a.z }, end: { x: b.x, y: b.y, z: b.z },
        radius: 0.15, color: '#000000', dashed: true, fromCap: 1, toCap: 1 });
      state.pairLineSites.push([ranked[k].site_i, ranked[k].site_j]);
      drawn++;
    }
    state.pairLines = drawn;
  }
  function alphaCarbon(name) {
    if (!name || name === 'NA') return null;
    if (alphaCarbons === null) {
      alphaCarbons = {};
      model.selectedAtoms({}).forEach(function (a) { if (a.atom === 'CA') alphaCarbons[atomKey(a)] = a; });
    }
    return alphaCarbons[name] || null;
  }

  // ---- selection ----
  function select(site) {
    site = site === null ? null : String(site);
    state.site = site;
    Object.keys(rowOf).forEach(function (s) { rowOf[s].classList.toggle('selected', s === site); });
    if (site !== null && rowOf[site]) rowOf[site].scrollIntoView({ block: 'nearest' });
    showTree(site);
    showPairs(site);
    if (viewer !== null) styleStructure(site, true);
  }
  window.talwickReport.select = select;
  state.site = null;
  showTree(null);
  showPairs(null);
  // report.html#site=12 opens with site 12 selected.
  var asked = /^#site=(\d+)$/.exec(location.hash);
  if (asked && rowOf[asked[1]]) select(asked[1]);
  // Open: everything but the 3D view is drawn.
  state.loadMs = performance.now() - started;
  // The viewer after the next paint, then the page's own check.
  requestAnimationFrame(function () {
    setTimeout(function () {
      startStructure();
      selfTest();
      state.ready = true;
    }, 0);
  });

  // ---- the page's own check: report.html#selftest ----
  function selfTest() {
    if (location.hash === '#selftest') {
      var before = JSON.parse(JSON.stringify(state.selection3d));
      var target = null;
      sites.forEach(function (r) {
        if (target === null && residueOfSite[r.site] && tree && tree.sites.indexOf(Number(r.site)) >= 0) target = r.site;
      });
      if (target === null && sites.length) target = sites[0].site;
      var clicked = null;
      if (target !== null) {
        rowOf[target].dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
        clicked = target;
      }
      var tips = [];
      if (treeDrawing !== null) {
        treeDrawing.labels.forEach(function (t, k) {
          if (t) tips.push({ name: tree.nodes[k][3], residue: t.getAttribute('data-residue') });
        });
      }
      var branchValues = [];
      if (treeDrawing !== null) {
        treeDrawing.branches.forEach(function (b, k) {
          if (b) branchValues.push({ node: tree.nodes[k][3] || '#' + tree.nodes[k][2], change: b.getAttribute('data-change') });
        });
      }
      // The pair map showing q: each cell's value, then back to lr.
      var shownQ = null;
      if (pairDrawing !== null) {
        $('pair-value').value = 'q';
        colourPairs();
        shownQ = {
          key: qKey, option: $('pair-value').options[1].textContent, caption: $('pair-caption').textContent,
          legend: $('pair-legend').textContent,
          cells: pairDrawing.cells.map(function (c) { return [c.pair.site_i, c.pair.site_j, c.rect.getAttribute('data-v')]; }),
          circles: document.querySelectorAll('#pair-svg circle.significant').length,
          lines: state.pairLineSites || []
        };
        $('pair-value').value = 'lr';
        colourPairs();
      }
      var result = {
        errors: window.talwickErrors.slice(),
        resources: performance.getEntriesByType('resource').map(function (e) { return e.name; }),
        viewer: data.viewer && viewer !== null,
        viewerAtoms: state.viewerAtoms,
        pairLines: state.pairLines === undefined ? null : state.pairLines,
        rows: document.querySelectorAll('#sites tbody tr').length,
        clicked: clicked,
        before: before,
        after: state.selection3d,
        treeSite: $('tree').getAttribute('data-site'),
        pairSite: $('pairmap').getAttribute('data-site'),
        tips: tips,
        branches: branchValues,
        missing: Array.prototype.map.call(document.querySelectorAll('.missing'), function (p) {
          return p.hidden ? null : { part: p.parentNode.id, text: p.textContent };
        }).filter(function (x) { return x !== null; }),
        loadMs: state.loadMs,
        structureMs: state.structureMs,
        shownQ: shownQ,
        timings: timings
      };
      var out = $('selftest');
      out.textContent = JSON.stringify(result);
    }
  }
})();
