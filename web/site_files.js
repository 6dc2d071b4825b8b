// The site's files as the page gets them: vornikel.js, vornikel.wasm and vornikel.data,
// fetched once with their bytes counted, each checked against files.json (its size and
// SHA-256, written by the build) before the program is offered, and every way they can
// fail turned into a SiteError whose caption and text name the file, the server's answer
// and what to do. The page (page.js) shows that text in its panel.
//
//   window.vornikelSiteFiles = {load(onProgress), abort(), SiteError}
"use strict";

(function () {
  const PROGRAM_FILES = ["vornikel.js", "vornikel.wasm", "vornikel.data"];
  const MANIFEST = "files.json";
  // A file that sends nothing for this long counts as failed (a hang guard).
  const STALL_MS = 15000;

  // Every file of the site, as the viewer's message names them (README.txt is for the
  // site's owner).
  const WHOLE_FOLDER =
    "Put the whole folder of the site on the web server, all its files side by side: index.html, " +
    "page.js, page_logic.js, site_files.js, audio_worklet.js, gpu_context.js, resolution.js, " +
    "controls.js, files.json, vornikel.js, vornikel.wasm, vornikel.data, loading.png and README.txt.";
  const SAME_BUILD =
    "Copy the site's folder to the server again: its files must all come from the same build.";
  const SERVE_COMMAND = "python3 -m http.server";

  const HTTP_NAMES = {
    400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 410: "Gone",
    429: "Too Many Requests", 500: "Internal Server Error", 502: "Bad Gateway",
    503: "Service Unavailable", 504: "Gateway Timeout",
  };

  class SiteError extends Error {
    constructor(caption, text) {
      super(text);
      this.caption = caption;
    }
  }

  function httpError(name, status) {
    let text = name + ": the server answered HTTP " + status +
               (HTTP_NAMES[status] ? " (" + HTTP_NAMES[status] + ")" : "") + ".\n\n";
    if (status === 404 || status === 410) text += WHOLE_FOLDER;
    else if (status === 401 || status === 403) text += WHOLE_FOLDER + " The web server must be allowed to read them.";
    else text += "The web server failed to send it. Look at the server's log, or try again later.";
    return new SiteError("The site could not load " + name, text);
  }

  // The bytes loaded so far of the total; onProgress(loaded, total) hears of each change.
  const progress = { loaded: 0, total: 0, onProgress: () => {} };
  function addProgress(bytes) {
    progress.loaded += bytes;
    progress.onProgress(progress.loaded, progress.total);
  }

  const fetches = [];  // the AbortControllers of the downloads under way
  function abortFetches() {
    for (const controller of fetches.splice(0)) controller.abort();
  }

  // Fetches one file of the site; resolves to {bytes: ArrayBuffer, type}. `counted` says
  // whether its bytes count in the progress. Rejects with a SiteError that names the file.
  async function fetchFile(name, counted) {
    const controller = new AbortController();
    fetches.push(controller);
    let stalled = false;
    let watchdog = 0;
    const watch = () => {
      clearTimeout(watchdog);
      watchdog = setTimeout(() => { stalled = true; controller.abort(); }, STALL_MS);
    };
    let received = 0;
    const stalledError = () => new SiteError("The site could not load " + name,
      name + ": the server stopped sending it after " + received + " bytes (nothing came for " +
      STALL_MS / 1000 + " s).\n\nCheck the web server, then reload the page.");
    watch();
    try {
      let response;
      try {
        // no-cache: the server is asked each time, so a file fixed on the server is seen.
        response = await fetch(name, { cache: "no-cache", signal: controller.signal });
      } catch (e) {
        if (stalled) throw stalledError();
        throw new SiteError("The site could not load " + name,
          name + " could not be fetched: the connection failed (" + e.message + ").\n\n" +
          "Check that the web server runs, then reload the page.");
      }
      if (!response.ok) throw httpError(name, response.status);
      const type = response.headers.get("Content-Type") || "";
      const chunks = [];
      try {
        if (response.body && response.body.getReader) {
          const reader = response.body.getReader();
          for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            watch();
            chunks.push(value);
            received += value.byteLength;
            if (counted) addProgress(value.byteLength);
          }
        } else {
          const whole = new Uint8Array(await response.arrayBuffer());
          chunks.push(whole);
          received = whole.byteLength;
          if (counted) addProgress(received);
        }
      } catch (e) {
        if (stalled) throw stalledError();
        throw new SiteError("The site could not load " + name,
          name + ": the download broke off after " + received + " bytes (" + e.message + ").\n\n" +
          "Check the web server, then reload the page.");
      }
      const bytes = new Uint8Array(received);
      let at = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.byteLength;
      }
      return { bytes: bytes.buffer, type: type };
    } finally {
      clearTimeout(watchdog);
      const index = fetches.indexOf(controller);
      if (index >= 0) fetches.splice(index, 1);
    }
  }

  // SHA-256 needs crypto.subtle, which browsers give only to secure pages (https, and
  // http on localhost); elsewhere the size alone is checked.
  const canDigest = !!(window.isSecureContext && window.crypto && crypto.subtle);

  async function sha256(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  // Checks a fetched file against the build's size and digest; rejects with a SiteError.
  async function checkFile(name, file, expected) {
    const size = file.bytes.byteLength;
    if (size !== expected.size) {
      if (/^text\/html/i.test(file.type)) {
        throw new SiteError("The site could not load " + name,
          name + ": the server sent a web page (" + file.type + ", " + size + " bytes) instead of the file.\n\n" +
          WHOLE_FOLDER);
      }
      throw new SiteError("A file of the site is damaged",
        name + (size < expected.size
          ? " is cut short: " + size + " of its " + expected.size + " bytes arrived."
          : " is not the file this page was built with: " + size + " bytes, not " + expected.size + ".") +
        "\n\n" + SAME_BUILD);
    }
    if (canDigest && (await sha256(file.bytes)) !== expected.sha256) {
      throw new SiteError("A file of the site is damaged",
        name + " is not the file this page was built with: its content differs (SHA-256).\n\n" + SAME_BUILD);
    }
  }

  // The list of the program's files with their sizes and digests.
  async function fetchManifest() {
    const file = await fetchFile(MANIFEST, false);
    let files = null;
    try {
      files = JSON.parse(new TextDecoder().decode(file.bytes)).files;
    } catch (e) {
      files = null;
    }
    if (!files || PROGRAM_FILES.some((name) => !files[name] || typeof files[name].size !== "number")) {
      throw new SiteError("The site could not load " + MANIFEST,
        MANIFEST + " is not the list of files this page expects.\n\n" + SAME_BUILD);
    }
    return files;
  }

  // Runs the fetched vornikel.js, which defines createVornikel.
  function runProgramScript(bytes) {
    return new Promise((resolve, reject) => {
      const url = URL.createObjectURL(new Blob([bytes], { type: "text/javascript" }));
      const script = document.createElement("script");
      const done = () => {
        URL.revokeObjectURL(url);
        if (typeof window.createVornikel === "function") resolve(window.createVornikel);
        else reject(new SiteError("The program cannot run in this browser",
          "vornikel.js did not run in this browser. Try a current Firefox, Chrome, Edge or Safari."));
      };
      script.onload = done;
      script.onerror = done;
      script.src = url;
      document.head.appendChild(script);
    });
  }

  // Fetches, checks and prepares the program: {create (createVornikel), module (the
  // compiled vornikel.wasm), data (vornikel.data's bytes), checked ("sha256" or "size")}.
  // onProgress(loaded, total) hears of the bytes as they come in.
  async function loadProgram(onProgress) {
    progress.onProgress = onProgress;
    if (location.protocol === "file:") {
      throw new SiteError("Open this page through a web server",
        "The browser does not let a page opened as a file (file://) load its program. Serve the folder " +
        "with a web server instead, for example with this command in the folder:\n\n    " + SERVE_COMMAND +
        "\n\nthen open http://localhost:8000/ in the browser.");
    }
    const expected = await fetchManifest();
    progress.total = PROGRAM_FILES.reduce((sum, name) => sum + expected[name].size, 0);
    addProgress(0);
    // All three at once; the first failure ends the others.
    const files = await Promise.all(PROGRAM_FILES.map(async (name) => {
      const file = await fetchFile(name, true);
      await checkFile(name, file, expected[name]);
      return file.bytes;
    }));
    let module;
    try {
      module = await WebAssembly.compile(files[1]);
    } catch (e) {
      throw new SiteError("The program cannot run in this browser",
        "vornikel.wasm could not be compiled: " + e.message +
        "\n\nTry a current Firefox, Chrome, Edge or Safari.");
    }
    const create = await runProgramScript(files[0]);
    return { create: create, module: module, data: files[2], checked: canDigest ? "sha256" : "size" };
  }
  window.vornikelSiteFiles = { load: loadProgram, abort: abortFetches, SiteError: SiteError };
})();
