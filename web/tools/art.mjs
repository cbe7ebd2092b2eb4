// Draws the interface's pictures (our own SVG drawings) into generated/: librsvg's rsvg-convert
// rasterises each drawing at its exact size; libjpeg's cjpeg encodes the JPEGs, PNGs become grey
// with alpha. Skipped when every picture is newer than this script.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePng, encodeGreyAlpha } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, '..', 'generated');

// A small deterministic generator, so every build draws the same pictures.
function prng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const svg = (w, h, body) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${body}</svg>`;

const ARCH = 'M4 14 A12 12 0 0 1 28 14 L29 30 L22 30 L22 14 A6 6 0 0 0 10 14 L10 30 L3 30 Z';

const MARK =
  '<path d="M38 40 H150 L259.5 268 L369 40 H481 L300 396 H219 Z"/>' +
  '<path d="M196 40 H323 L259.5 168 Z" opacity="1"/>';

function heartPath(cx, cy, s, rotate) {
  return `<path transform="translate(${cx} ${cy}) rotate(${rotate}) scale(${s})" d="M0 3.2 C-1.2 2.2 -4 0.3 -4 -1.6 C-4 -3.2 -2.7 -4 -1.8 -4 C-0.9 -4 -0.3 -3.4 0 -2.8 C0.3 -3.4 0.9 -4 1.8 -4 C2.7 -4 4 -3.2 4 -1.6 C4 0.3 1.2 2.2 0 3.2 Z"/>`;
}

function love() {
  const rnd = prng(7);
  const hues = ['#ff4d6d', '#ff8fa3', '#f72585', '#ff9e00', '#ffd60a', '#c77dff', '#4cc9f0', '#e63946'];
  let hearts = '';
  for (let y = 40; y < 470; y += 17) {
    for (let x = 30; x < 470; x += 17) {
      const u = (x - 250) / 190;
      const v = -(y - 230) / 190;
      const inside = Math.pow(u * u + v * v - 1, 3) - u * u * v * v * v <= 0;
      if (!inside) continue;
      const colour = hues[Math.floor(rnd() * hues.length)];
      hearts += `<g fill="${colour}">${heartPath(x + rnd() * 6 - 3, y + rnd() * 6 - 3, 2 + rnd() * 1.4, rnd() * 50 - 25)}</g>`;
    }
  }
  return svg(500, 500, `<rect width="500" height="500" fill="#fff4f6"/>${hearts}`);
}

function stars(rnd, w, h, count) {
  let s = '';
  for (let i = 0; i < count; i++) {
    s += `<circle cx="${(rnd() * w).toFixed(1)}" cy="${(rnd() * h).toFixed(1)}" r="${(rnd() * 1.8 + 0.4).toFixed(2)}" fill="#fff" opacity="${(rnd() * 0.7 + 0.3).toFixed(2)}"/>`;
  }
  return s;
}

function tars() {
  const rnd = prng(11);
  return svg(
    720,
    984,
    `<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#0b1026"/><stop offset="0.6" stop-color="#2b2f77"/><stop offset="1" stop-color="#f08a5d"/></linearGradient>
     <radialGradient id="moon" cx="0.4" cy="0.4" r="0.6"><stop offset="0" stop-color="#fffbe6"/><stop offset="1" stop-color="#f2d98c"/></radialGradient></defs>
     <rect width="720" height="984" fill="url(#sky)"/>${stars(rnd, 720, 560, 220)}
     <circle cx="520" cy="220" r="80" fill="url(#moon)"/>
     <path d="M0 700 L120 560 L220 650 L360 480 L470 620 L560 540 L720 680 V984 H0 Z" fill="#1c1f3f"/>
     <path d="M0 790 L150 680 L300 760 L420 690 L560 780 L720 720 V984 H0 Z" fill="#121429"/>
     <g fill="#07080f"><rect x="300" y="770" width="120" height="150" rx="10"/><rect x="322" y="792" width="76" height="26" rx="4" fill="#4f6ef7"/><rect x="300" y="920" width="26" height="64"/><rect x="394" y="920" width="26" height="64"/></g>`,
  );
}

function kotya() {
  return svg(
    720,
    984,
    `<defs><radialGradient id="bg" cx="0.5" cy="0.35" r="0.8"><stop offset="0" stop-color="#ffe3c2"/><stop offset="1" stop-color="#c9784a"/></radialGradient></defs>
     <rect width="720" height="984" fill="url(#bg)"/>
     <ellipse cx="360" cy="860" rx="300" ry="110" fill="#7a3e2a" opacity="0.5"/>
     <ellipse cx="360" cy="700" rx="200" ry="190" fill="#3b3b46"/>
     <path d="M200 360 L230 170 L330 300 Z M520 360 L490 170 L390 300 Z" fill="#3b3b46"/>
     <path d="M228 320 L240 220 L300 300 Z M492 320 L480 220 L420 300 Z" fill="#f4a6b7"/>
     <ellipse cx="360" cy="430" rx="190" ry="165" fill="#3b3b46"/>
     <ellipse cx="290" cy="410" rx="36" ry="42" fill="#c8e66a"/><ellipse cx="430" cy="410" rx="36" ry="42" fill="#c8e66a"/>
     <ellipse cx="290" cy="414" rx="11" ry="34" fill="#111"/><ellipse cx="430" cy="414" rx="11" ry="34" fill="#111"/>
     <circle cx="300" cy="396" r="7" fill="#fff"/><circle cx="440" cy="396" r="7" fill="#fff"/>
     <path d="M345 480 H375 L360 498 Z" fill="#f4a6b7"/>
     <path d="M360 498 Q345 520 325 512 M360 498 Q375 520 395 512" stroke="#222" stroke-width="4" fill="none" stroke-linecap="round"/>
     <g stroke="#e8e8e8" stroke-width="3" stroke-linecap="round"><path d="M300 490 L180 470 M300 505 L175 515 M420 490 L540 470 M420 505 L545 515"/></g>`,
  );
}

function mem() {
  const caption = (text, y) =>
    `<text x="360" y="${y}" text-anchor="middle" font-family="DejaVu Sans, sans-serif" font-weight="bold" font-size="58" fill="#fff" stroke="#000" stroke-width="5" paint-order="stroke">${text}</text>`;
  return svg(
    720,
    984,
    `<rect width="720" height="984" fill="#6a8caf"/>
     <rect y="640" width="720" height="344" fill="#8b5e3c"/>
     <ellipse cx="360" cy="620" rx="210" ry="200" fill="#f2b45a"/>
     <path d="M175 520 L200 330 L300 450 Z M545 520 L520 330 L420 450 Z" fill="#f2b45a"/>
     <rect x="220" y="540" width="120" height="56" rx="20" fill="#111"/><rect x="380" y="540" width="120" height="56" rx="20" fill="#111"/>
     <rect x="330" y="556" width="60" height="12" fill="#111"/>
     <path d="M300 680 Q360 730 420 680" stroke="#5a2d0c" stroke-width="8" fill="none" stroke-linecap="round"/>
     ${caption('КОГДА VPN', 120)}${caption('ПОДКЛЮЧИЛСЯ', 860)}${caption('С ПЕРВОГО РАЗА', 935)}`,
  );
}

function logo() {
  return svg(
    640,
    640,
    `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#4f6ef7"/><stop offset="1" stop-color="#8b5cf6"/></linearGradient></defs>
     <rect width="640" height="640" fill="#0a0a0f"/>
     <circle cx="320" cy="300" r="230" fill="url(#g)"/>
     <g fill="#fff" transform="translate(320 290) scale(0.62) translate(-259.5 -212)">${MARK}</g>
     <text x="320" y="600" text-anchor="middle" font-family="DejaVu Sans, sans-serif" font-weight="bold" font-size="48" fill="#fff">To<tspan fill="#4f6ef7">lvex</tspan></text>`,
  );
}

const pictures = [
  { file: 'vex-icon.png', w: 519, h: 424, grey: 255, draw: () => svg(519, 424, `<g fill="#000">${MARK}</g>`) },
  { file: 'tray-connected.png', w: 32, h: 32, grey: 0, draw: () => svg(32, 32, `<path d="${ARCH}" fill="#000"/>`) },
  { file: 'tray-disconnected.png', w: 32, h: 32, grey: 130, draw: () => svg(32, 32, `<path d="${ARCH}" fill="#000"/>`) },
  { file: 'tars.jpg', w: 720, h: 984, progressive: true, draw: tars },
  { file: 'kotya.jpg', w: 720, h: 984, progressive: true, draw: kotya },
  { file: 'mem.jpg', w: 720, h: 984, progressive: true, draw: mem },
  { file: 'love.jpg', w: 500, h: 500, progressive: true, draw: love },
  { file: 'logo.jpeg', w: 640, h: 640, progressive: false, draw: logo },
];

function upToDate() {
  const script = statSync(fileURLToPath(import.meta.url)).mtimeMs;
  return pictures.every((p) => existsSync(join(out, p.file)) && statSync(join(out, p.file)).mtimeMs > script);
}

function rasterise(p) {
  return decodePng(
    execFileSync('rsvg-convert', ['--width', String(p.w), '--height', String(p.h), '--format', 'png'], {
      input: p.draw(),
    }),
  );
}

// The picture over white as a binary PPM, which cjpeg reads.
function ppm({ width, height, rgba }) {
  const head = Buffer.from(`P6\n${width} ${height}\n255\n`, 'ascii');
  const body = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    const alpha = rgba[i * 4 + 3] / 255;
    for (let c = 0; c < 3; c++) body[i * 3 + c] = Math.round(rgba[i * 4 + c] * alpha + 255 * (1 - alpha));
  }
  return Buffer.concat([head, body]);
}

function main() {
  if (upToDate()) return;
  mkdirSync(out, { recursive: true });
  for (const p of pictures) {
    const target = join(out, p.file);
    const picture = rasterise(p);
    if (p.file.endsWith('.png')) {
      writeFileSync(target, encodeGreyAlpha(picture, p.grey));
    } else {
      const progressive = p.progressive ? ['-progressive', '-optimize'] : [];
      execFileSync('cjpeg', ['-quality', '88', ...progressive, '-outfile', target], { input: ppm(picture) });
    }
  }
}

main();
