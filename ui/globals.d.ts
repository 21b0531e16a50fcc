declare const __QUELVO_DEFAULT_SERVER__: string;
declare const __QUELVO_WEB_APP__: string;
declare const __QUELVO_VERSION__: string;
