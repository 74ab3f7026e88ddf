// A loopback HTTPS server that answers every request for a card picture with a PNG of
// the size the pages ask for, different for each address, so that a memory run decodes
// and keeps pictures as it would with the real picture host. Only for the measuring
// scripts, inside a network namespace of their own.
//
//   node scripts/measure/image_server.mjs <key.pem> <cert.pem> <port> <ready-file>
//
// Writes the ready file once it listens; on exit, writes into it the pictures served
// and the handshakes that failed.
import { createServer } from 'node:https';
import { readFileSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { deflateSync } from 'node:zlib';

const [keyFile, certFile, port, readyFile] = process.argv.slice(2);

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

// An RGB picture with bands whose colours come from the address: no two cards alike.
function picture(address, width, height) {
  const seed = createHash('sha256').update(address).digest();
  const row = width * 3 + 1;
  const raw = Buffer.alloc(row * height);
  for (let y = 0; y < height; ++y) {
    const band = seed.subarray((y >> 4) % 10 * 3, (y >> 4) % 10 * 3 + 3);
    for (let x = 0; x < width; ++x) {
      const at = y * row + 1 + x * 3;
      raw[at] = band[0] ^ (x & 0x3f);
      raw[at + 1] = band[1] ^ (y & 0x3f);
      raw[at + 2] = band[2];
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
}

// The picture host's sizes: art crops are wide, the others card-shaped.
const SIZES = { art_crop: [626, 457], small: [146, 204], normal: [488, 680], large: [672, 936] };
const size = (path) => SIZES[path.split('/')[1]] ?? SIZES.normal;

let served = 0;
const server = createServer({ key: readFileSync(keyFile), cert: readFileSync(certFile) }, (request, response) => {
  const [width, height] = size(request.url);
  const body = picture(request.url, width, height);
  ++served;
  response.writeHead(200, { 'content-type': 'image/png', 'content-length': body.length, 'cache-control': 'max-age=86400' });
  response.end(body);
});
// A handshake that fails means the run's certificate is not trusted where the pictures
// are fetched: the run then measures no picture, and says so.
let connections = 0;
server.on('connection', () => ++connections);
let failedHandshakes = 0;
let lastFailure = '';
server.on('tlsClientError', (error) => {
  ++failedHandshakes;
  lastFailure = error.message;
});
const stop = () => {
  const failed = failedHandshakes ? `, ${failedHandshakes} failed handshakes (${lastFailure})` : '';
  writeFileSync(readyFile, `${served} (${connections} connections${failed})\n`);
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
server.listen(Number(port), '127.0.0.1', () => writeFileSync(readyFile, 'listening\n'));
