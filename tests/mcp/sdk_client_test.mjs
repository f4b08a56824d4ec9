// Drives `quarn mcp` with the official MCP TypeScript SDK client, as a host would, and checks
// that every tool gives exactly what the command line prints for the same request.
//
// Run by tests/mcp_test.cpp in a configured repository (the working directory) with
// QUARN_BIN, HOME, QUARN_TOKEN and QUARN_SERVER set, and QUARN_PLAIN_DIR naming a directory
// without .quarn.yml. Exits non-zero with the failed check on standard error.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const bin = process.env.QUARN_BIN;
const repo = process.cwd();
const baseEnv = { ...process.env };

function cli(args, { env = baseEnv, cwd = repo, input = "" } = {}) {
  const r = spawnSync(bin, args, { env, cwd, input, encoding: "utf8" });
  return { status: r.status, out: r.stdout, err: r.stderr };
}

// The one line a command prints, without its newline.
function line(text) {
  assert.ok(text.endsWith("\n"), `a full line: ${JSON.stringify(text)}`);
  assert.equal(text.indexOf("\n"), text.length - 1, "exactly one line");
  return text.slice(0, -1);
}

async function connect({ env = baseEnv, cwd = repo } = {}) {
  const client = new Client({ name: "quarn-sdk-test", version: "1.0.0" });
  const transport = new StdioClientTransport({ command: bin, args: ["mcp"], env, cwd, stderr: "pipe" });
  await client.connect(transport);
  return client;
}

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

// A successful call: the text is the command's output and structuredContent holds its value.
async function callOK(client, name, args, structured = (v) => v) {
  const result = await client.callTool({ name, arguments: args });
  assert.ok(!result.isError, `${name} failed: ${JSON.stringify(result)}`);
  const text = textOf(result);
  assert.deepEqual(result.structuredContent, structured(JSON.parse(text)));
  return text;
}

// A failing call: the text is the command's error envelope.
async function callError(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} should fail: ${JSON.stringify(result)}`);
  assert.equal(result.structuredContent, undefined);
  return textOf(result);
}

async function main() {
  const client = await connect();
  assert.equal(client.getServerVersion().name, "quarn");
  const caps = client.getServerCapabilities();
  assert.ok(caps.tools && caps.prompts);
  assert.ok(client.getInstructions().includes("claim_task"));

  // ---- tools/list
  const { tools } = await client.listTools();
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.deepEqual(Object.keys(byName), ["list_tasks", "show_task", "create_task", "create_tasks", "update_task", "claim_task", "release_task"]);
  for (const name of ["list_tasks", "show_task"]) assert.equal(byName[name].annotations.readOnlyHint, true);
  for (const name of ["create_task", "create_tasks", "update_task", "claim_task", "release_task"]) assert.equal(byName[name].annotations.readOnlyHint, false);
  const listProps = byName.list_tasks.inputSchema.properties;
  for (const p of ["ready", "mine", "branch", "status", "filter"]) assert.ok(listProps[p], `list_tasks has ${p}`);
  assert.deepEqual(listProps.status.items.enum, ["todo", "in-progress", "in-review", "completed", "scrapped"]);
  assert.deepEqual(byName.update_task.inputSchema.required, ["id"]);
  assert.ok(byName.update_task.inputSchema.properties.if_unchanged_since);
  assert.equal(byName.create_task.inputSchema.properties.priority.type, "integer");
  assert.deepEqual(byName.create_tasks.inputSchema.required, ["tasks"]);
  assert.deepEqual(byName.create_tasks.inputSchema.properties.tasks.items.required, ["title"]);

  // ---- reading
  const tasks = (v) => ({ tasks: v });
  assert.equal(await callOK(client, "list_tasks", {}, tasks), line(cli(["list"]).out));
  assert.equal(await callOK(client, "list_tasks", { ready: true, status: ["todo"] }, tasks),
               line(cli(["list", "--ready", "--status", "todo"]).out));
  assert.equal(await callOK(client, "list_tasks", { status: ["in-progress"] }, tasks),
               line(cli(["list", "--status", "in-progress"]).out));
  assert.equal(await callOK(client, "show_task", { id: "WEB-1" }), line(cli(["show", "WEB-1"]).out));

  // ---- writing: each result is the task as the command line then shows it
  const created = await callOK(client, "create_task", {
    title: "Written through MCP",
    description: "<p>from <b>the</b> host</p>",
    label: ["mcp,test"],
    priority: 2,
    blocked_by: ["WEB-1"],
  });
  const task = JSON.parse(created);
  assert.equal(task.title, "Written through MCP");
  assert.ok(task.labels.some((l) => l.title === "quarn:mcp,test"), created);
  assert.equal(created, line(cli(["show", `WEB-${task.index}`]).out));

  const updated = await callOK(client, "update_task", {
    id: `WEB-${task.index}`,
    status: "in-review",
    comment: "<p>done</p>",
    description_append: "<p>more</p>",
  });
  assert.equal(updated, line(cli(["show", `WEB-${task.index}`]).out));
  assert.ok(JSON.parse(updated).description.endsWith("<p>more</p>"));

  const claimed = await callOK(client, "claim_task", { id: "WEB-2" });
  assert.equal(claimed, line(cli(["show", "WEB-2"]).out));
  // Claiming again through the command line changes nothing but the time of the change.
  const again = JSON.parse(line(cli(["claim", "WEB-2"]).out));
  assert.deepEqual({ ...again, updated: "" }, { ...JSON.parse(claimed), updated: "" });
  const released = await callOK(client, "release_task", { id: "WEB-2", reason: "<p>blocked on review</p>" });
  assert.equal(released, line(cli(["show", "WEB-2"]).out));
  assert.equal(JSON.parse(released).assignees, undefined);

  // A plan: a later entry named as a parent, an existing task as a blocker; the tasks come
  // back in the order given, each as it was once its own relations were made (the epic gets
  // its subtask after it is printed).
  const plan = [
    { key: "ui", title: "Plan: screen", parent: "@epic", blocked_by: ["WEB-1"], labels: ["plan"] },
    { key: "epic", title: "Plan: epic", status: "in-progress", priority: 3 },
  ];
  const planned = JSON.parse(await callOK(client, "create_tasks", { tasks: plan }, tasks));
  assert.deepEqual(planned.map((t) => t.title), ["Plan: screen", "Plan: epic"]);
  assert.equal(JSON.stringify(planned[0]), line(cli(["show", `WEB-${planned[0].index}`]).out));
  assert.equal(planned[0].related_tasks.parenttask[0].id, planned[1].id);
  assert.equal(planned[0].related_tasks.blocked[0].id, JSON.parse(cli(["show", "WEB-1"]).out).id);

  // A plan that cannot be made is refused whole, as `create --from-file -` refuses it.
  const before = cli(["list"]).out;
  const cycle = [
    { key: "a", title: "A", blocked_by: ["@b"] },
    { key: "b", title: "B", blocked_by: ["@a"] },
  ];
  const refused = await callError(client, "create_tasks", { tasks: cycle });
  const fromStdin = cli(["create", "--from-file", "-"], { input: JSON.stringify(cycle) });
  assert.equal(fromStdin.status, 1);
  assert.equal(refused, line(fromStdin.err));
  assert.equal(JSON.parse(refused).code, "VALIDATION_ERROR");
  assert.equal(cli(["list"]).out, before);
  assert.equal(JSON.parse(await callError(client, "create_tasks", { tasks: ["x"] })).code, "VALIDATION_ERROR");

  // ---- failures: the command's envelope, and the session goes on
  for (const [name, args, argv] of [
    ["show_task", { id: "WEB-999" }, ["show", "WEB-999"]],
    ["update_task", { id: "WEB-1", status: "bogus" }, ["update", "WEB-1", "--status", "bogus"]],
    ["update_task", { id: "WEB-1", status: "scrapped" }, ["update", "WEB-1", "--status", "scrapped"]],
    ["create_task", { title: "x", blocked_by: ["OTHER-1"] }, null],
  ]) {
    const text = await callError(client, name, args);
    assert.ok(JSON.parse(text).code, text);
    if (argv) {
      const r = cli(argv);
      assert.equal(r.status, 1);
      assert.equal(r.out, "");
      assert.equal(text, line(r.err));
    }
  }
  const wrongKind = JSON.parse(await callError(client, "update_task", { id: 5 }));
  assert.equal(wrongKind.code, "VALIDATION_ERROR");
  assert.equal(await callOK(client, "show_task", { id: "#1" }), line(cli(["show", "#1"]).out));

  // ---- the prompt
  const { prompts } = await client.listPrompts();
  assert.deepEqual(prompts.map((p) => p.name), ["quarn-prime"]);
  const prime = await client.getPrompt({ name: "quarn-prime" });
  assert.equal(prime.messages[0].content.text, cli(["prime"]).out);
  await client.ping();
  await client.close();

  // ---- an untrusted server: tools are listed, every call fails as the command does
  const untrustedEnv = { ...baseEnv };
  delete untrustedEnv.QUARN_SERVER;
  const untrusted = await connect({ env: untrustedEnv });
  assert.equal((await untrusted.listTools()).tools.length, 7);
  for (const [name, args, argv] of [
    ["list_tasks", {}, ["list"]],
    ["claim_task", { id: "WEB-1" }, ["claim", "WEB-1"]],
  ]) {
    const text = await callError(untrusted, name, args);
    assert.equal(JSON.parse(text).code, "AUTH_ERROR");
    assert.equal(text, line(cli(argv, { env: untrustedEnv }).err));
  }
  await untrusted.close();

  // ---- no .quarn.yml: tools are listed, every call fails with NOT_CONFIGURED
  const plain = await connect({ cwd: process.env.QUARN_PLAIN_DIR });
  assert.equal((await plain.listTools()).tools.length, 7);
  const text = await callError(plain, "show_task", { id: "WEB-1" });
  assert.equal(JSON.parse(text).code, "NOT_CONFIGURED");
  assert.equal(text, line(cli(["show", "WEB-1"], { cwd: process.env.QUARN_PLAIN_DIR }).err));
  await plain.close();
}

main().then(
  () => console.log("sdk client: all checks passed"),
  (err) => {
    console.error(err);
    process.exit(1);
  },
);
