// Prints a JAM base as the npm reader fidonet-jam decodes it, one field a
// line ("<n> <field> <JSON value>"), for the interop tests: node jam_dump.js
// <base path>, with NODE_PATH naming the node_modules that hold the reader.
'use strict';
const JAM = require('fidonet-jam');
const base = JAM(process.argv[2]);
const out = [];
const put = (n, field, value) => out.push(n + ' ' + field + ' ' + JSON.stringify(value));
base.readAllHeaders((err, headers) => {
  if (err) {
    console.log('error ' + JSON.stringify(String(err)));
    process.exit(1);
  }
  out.push('size ' + headers.length);
  let left = headers.length;
  if (left === 0) {
    console.log(out.join('\n'));
    return;
  }
  const texts = new Array(headers.length);
  headers.forEach((header, i) => {
    const n = i + 1;
    const d = base.decodeHeader(header, {defaultEncoding: 'latin1'});
    put(n, 'number', header.MessageNumber);
    put(n, 'attribute', header.Attribute);
    for (const f of ['from', 'to', 'subj', 'origAddr', 'toAddr', 'msgid', 'replyid', 'pid',
                     'timezone', 'path', 'seenby']) {
      if (d[f] !== undefined) put(n, f, d[f]);
    }
    put(n, 'time', d.origTime);
    for (const k of d.kludges) put(n, 'kludge', k);
    base.decodeMessage(header, {defaultEncoding: 'latin1'}, (e, text) => {
      texts[i] = e ? 'error ' + String(e) : text;
      if (--left === 0) {
        texts.forEach((t, j) => put(j + 1, 'text', t));
        console.log(out.join('\n'));
      }
    });
  });
});
