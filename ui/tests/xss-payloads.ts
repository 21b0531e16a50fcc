// Note texts that try to run script through the note renderer: every page
// that shows rendered notes is checked against these. Each sets
// `window.__xss` if it ever runs.
export const RUN = 'window.__xss=1';
export const PAYLOADS = [
  `[[x https://a/onmouseover=${RUN}//]]`,
  `[[x" onmouseover="${RUN}]]`,
  `[x](javascript:${RUN})`,
  `[x](data:text/html;base64,PHNjcmlwdD53aW5kb3cuX194c3M9MTwvc2NyaXB0Pg==)`,
  `<img src=x onerror=${RUN}>`,
  `<script>${RUN}</script>`,
  `![x" onerror="${RUN}](tv:abc)`,
  `![x](data:image/png;base64,AAA" onerror="${RUN})`,
  `[**x" onclick="${RUN}**](https://a.b/**"onmouseover=${RUN}//**)`,
  `https://a.b/"onmouseover="${RUN}"`,
  `https://a.b/*x*onmouseover=${RUN}//*`,
  `[[**"onfocus=${RUN}//**]]`,
  `| <b onclick=${RUN}> | b |\n| --- | --- |\n| [x](javascript:${RUN}) | c |`,
  `- [ ] <svg onload=${RUN}>`,
  `> <iframe src="javascript:${RUN}">`,
];
