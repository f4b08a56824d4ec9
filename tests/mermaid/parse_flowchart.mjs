// Reads a Mermaid flowchart on standard input and parses it with Mermaid's own parser (run
// under jsdom, which Mermaid's label sanitiser needs). Prints what Mermaid understood as one
// JSON line: {"vertices":[{"id","text","classes"}],"edges":[{"start","end","text","stroke"}]},
// each text as a reader sees it (entity codes decoded, "<br>" as a line break). A flowchart
// that does not parse exits with status 1 and Mermaid's message on standard error.
import { readFileSync } from "node:fs";
import { JSDOM } from "jsdom";

const dom = new JSDOM("<!doctype html><html><body></body></html>");
globalThis.window = dom.window;
globalThis.document = dom.window.document;
const { default: mermaid } = await import("mermaid");

// Mermaid keeps entity codes ("#34;", "#quot;") as placeholders until it draws; a reader sees
// the characters they stand for.
function readable(text) {
  const html = text
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(/ﬂ°°(\d+)¶ß/g, "&#$1;")
    .replace(/ﬂ°(\w+)¶ß/g, "&$1;");
  const el = document.createElement("textarea");
  el.innerHTML = html;
  return el.value;
}

const source = readFileSync(0, "utf8");
try {
  await mermaid.parse(source);
  const diagram = await mermaid.mermaidAPI.getDiagramFromText(source);
  const db = diagram.db;
  const vertices = [...db.getVertices().values()].map((v) => ({
    id: v.id,
    text: readable(v.text),
    classes: v.classes,
  }));
  const edges = db.getEdges().map((e) => ({
    start: e.start,
    end: e.end,
    text: readable(e.text),
    stroke: e.stroke,
  }));
  process.stdout.write(JSON.stringify({ vertices, edges }) + "\n");
} catch (err) {
  process.stderr.write(`mermaid: ${err.message}\n`);
  process.exit(1);
}
