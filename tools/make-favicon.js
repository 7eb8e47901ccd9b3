// Wraps the application logo (a PNG) in an ICO container for /favicon.ico. ICO files may hold PNG
// images directly, so the picture is not re-encoded.
//   node tools/make-favicon.js dist/logo.png OUT.ico
'use strict';

const fs = require('node:fs');

const [source, target] = process.argv.slice(2);
const png = fs.readFileSync(source);
if (png.readUInt32BE(0) !== 0x89504e47) throw new Error(`${source} is not a PNG file`);
// Width and height from the IHDR chunk; ICO stores 256 and more as 0.
const width = png.readUInt32BE(16);
const height = png.readUInt32BE(20);

const header = Buffer.alloc(6 + 16);
header.writeUInt16LE(0, 0); // reserved
header.writeUInt16LE(1, 2); // type: icon
header.writeUInt16LE(1, 4); // one image
header.writeUInt8(width >= 256 ? 0 : width, 6);
header.writeUInt8(height >= 256 ? 0 : height, 7);
header.writeUInt8(0, 8); // no palette
header.writeUInt8(0, 9);
header.writeUInt16LE(1, 10); // colour planes
header.writeUInt16LE(32, 12); // bits per pixel
header.writeUInt32LE(png.length, 14);
header.writeUInt32LE(header.length, 18);

const written = Buffer.concat([header, png]);
if (!fs.existsSync(target) || !fs.readFileSync(target).equals(written)) fs.writeFileSync(target, written);
